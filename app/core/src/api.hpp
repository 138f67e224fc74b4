#pragma once
// The dispatcher: runs one decoded request against the project's files and answers with one
// JSON value, or throws kestle::Error whose text is what the author is shown. It keeps nothing
// between calls, so requests may run at once on many threads, also on one project; the files'
// own replace-by-rename protocol is what keeps them consistent.
//
// Adding a command: write its case as an overload of api::cases::run in api_cases.hpp,
// define it in the api_<group>.cpp of its kind, and take its variant off the not-yet list
// in api.cpp (the build refuses a command that is on the list and has a case).
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "request.hpp"
#include "store.hpp"

namespace kestle::api {

nlohmann::json dispatch(request::Request request);

// ---- Steps many cases share ----

// Opens the project's store. Creates "objects", "split" and "checkpoints" when missing, so
// every command that opens a project leaves them behind, even one that only reads; a path
// that names no folder yet becomes an empty project.
store::Store open_project(std::string_view project);

}  // namespace kestle::api
