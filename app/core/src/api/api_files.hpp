#pragma once
// Commands that carry bytes and paths between the page and the disk: stored images, files
// dropped onto the window, and the folder chooser's listings. The page cannot touch files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/media.hpp"
#include "protocol/request.hpp"

namespace kestle::api {

// Images and Base64 as the page exchanges them (base/media.hpp).
using util::base64_decode;
using util::base64_encode;
using util::image_mime_type;

// {mime, base64} of a stored object.
nlohmann::json blob(std::string_view project, std::string_view hash);
// Stores an image given in Base64 and answers {hash, mime, bytes}; refuses what is no image.
nlohmann::json put_blob(std::string_view project, std::string_view base64);

// The staged name of a dropped file: the name itself, "dropped.docx" when it names nothing.
// A name that could reach outside the staging folder is refused.
std::string staged_name(std::string_view name);
// Staging folders are named with this prefix; those older than a day are removed (api.cpp).
inline constexpr std::string_view kStagingPrefix = "dovrin-staged-";
// A fresh private folder for one batch of dropped files.
std::filesystem::path make_staging_folder();
// Writes the files into a fresh staging folder and answers {dir, paths}; on failure the folder
// goes again, with whatever was written into it.
nlohmann::json stage(const std::vector<request::StagedFile>& files);

// The folder chooser's listing of `path` (blank: the home folder): {folders, parent, path, places}.
nlohmann::json folders(std::string_view path);

}  // namespace kestle::api
