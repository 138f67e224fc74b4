#pragma once
// The entries of a written package in archive order, read back with the project's own ZIP reader
// (CRC checked), and the outside XML checker run over every XML part.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/util.hpp"
#include "base/zip_reader.hpp"
#include "command_output.hpp"

namespace kestle::testing {

struct Package {
  std::vector<std::pair<std::string, std::string>> entries;

  static Package read(const std::filesystem::path& file) {
    Package p;
    const zip::Reader r = zip::Reader::open(file);
    for (std::size_t i = 0; i < r.entries().size(); ++i) p.entries.emplace_back(r.entries()[i].name, r.read(i));
    return p;
  }
  // The names, one per line.
  std::string names() const {
    std::string out;
    for (const auto& [name, bytes] : entries) out += name + "\n";
    return out;
  }
  // The entry's bytes; empty (and a failure) when there is none.
  std::string operator[](std::string_view name) const {
    for (const auto& [n, bytes] : entries) {
      if (n == name) return bytes;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
  }
  bool has(std::string_view name) const {
    for (const auto& [n, bytes] : entries) {
      if (n == name) return true;
    }
    return false;
  }
  // xmllint accepts every ".xml" and ".rels" part; the parts are written under `scratch`.
  void expect_well_formed(const std::filesystem::path& scratch) const {
    std::string command = "xmllint --noout";
    std::size_t n = 0;
    for (const auto& [name, bytes] : entries) {
      if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
      const std::filesystem::path file = scratch / ("part" + std::to_string(n++) + ".xml");
      util::write_file(file, bytes);
      command += " '" + file.string() + "'";
    }
    EXPECT_EQ(output_of(command + " 2>&1"), "");
  }
};

}  // namespace kestle::testing
