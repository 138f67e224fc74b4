#pragma once
// Requests read their fields through the record tables of the JSON layer; `request::read` is
// the name the protocol code knows them by.
#include "base/record_shape.hpp"

namespace kestle::request {
namespace read = record_shape;
}  // namespace kestle::request
