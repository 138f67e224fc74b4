// A hostile local program against the core: folders swapped for links while a project is
// deleted, links planted where store objects belong, names and paths beyond what fits.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "api/api_files.hpp"
#include "base/leftovers.hpp"
#include "base/util.hpp"
#include "model/store.hpp"
#include "saved_states_scenario.hpp"

namespace kestle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Hostile : public SavedStates {};

TEST_F(Hostile, DeletingAProjectSwappedForALinkRemovesNothingOutside) {
  const fs::path outside = temp() / "outside";
  fs::create_directories(outside / "keep");
  util::write_file(outside / "precious.txt", "mine");
  util::write_file(outside / "keep" / "also.txt", "mine too");
  fs::create_directories(home());
  const fs::path project = home() / "victim";
  const fs::path aside = temp() / "aside";
  // Made again after each deletion; the swapper may move it at any moment, so failures are let be.
  auto make_project = [&] {
    std::error_code ec;
    if (!fs::create_directory(project, ec)) return;
    fs::create_directories(project / "sub", ec);
    try {
      util::write_file(project / "project.json", R"({"name":"Victim","created_ms":1})");
      util::write_file(project / "sub" / "file.txt", "x");
    } catch (const Error&) {
    }
  };
  make_project();

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      if (::rename(project.c_str(), aside.c_str()) != 0) continue;
      ::symlink(outside.c_str(), project.c_str());
      std::this_thread::yield();
      ::unlink(project.c_str());
      ::rename(aside.c_str(), project.c_str());
    }
  });
  // Three seconds of swaps, and on a busy machine on until one deletion has come between them.
  const auto start = std::chrono::steady_clock::now();
  std::size_t deleted = 0;
  auto going = [&] {
    const auto spent = std::chrono::steady_clock::now() - start;
    return spent < std::chrono::seconds(3) || (deleted == 0 && spent < std::chrono::seconds(60));
  };
  while (going()) {
    deleted += main::run_request({{"cmd", "deleteproject"}, {"project", project.string()}}).ok();
    main::run_request({{"cmd", "deleteproject"}, {"project", (project / ".").string()}});
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(project, ec)) && !fs::exists(fs::symlink_status(aside, ec))) make_project();
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(util::read_file(outside / "precious.txt"), "mine");
  EXPECT_EQ(util::read_file(outside / "keep" / "also.txt"), "mine too");
  EXPECT_GT(deleted, 0u) << "the project itself could still be deleted between swaps";
}

TEST_F(Hostile, APathThroughDotOrDotDotIsNotDeleted) {
  const json made = ok({{"cmd", "newproject"}, {"name", "Kept"}});
  const std::string path = made["path"];
  for (const std::string& spelled : {path + "/.", path + "/../" + fs::path(path).filename().string()}) {
    EXPECT_EQ(fails({{"cmd", "deleteproject"}, {"project", spelled}}),
              spelled + " goes through \".\" or \"..\"; name the project's folder by its own path");
  }
  EXPECT_TRUE(fs::exists(fs::path(path) / "project.json"));
  ok({{"cmd", "deleteproject"}, {"project", path}});
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Hostile, AnObjectThatIsALinkOrHoldsOtherBytesIsNeverHandedOut) {
  const fs::path secret = temp() / "secret.txt";
  util::write_file(secret, "the user's private file");
  const store::Store st = store::open(project());
  // A stored image, then its object file swapped for a link to the secret.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const std::string hash = ok(on_project("putblob", {{"base64", util::base64_encode(png)}}))["hash"];
  EXPECT_EQ(util::base64_decode(ok(on_project("blob", {{"hash", hash}}))["base64"].get<std::string>()), png);
  const fs::path object = store::object_path(st, hash);
  fs::remove(object);
  fs::create_symlink(secret, object);
  const std::string damaged = "the store is damaged: object " + hash + " does not hold the bytes it is named for";
  EXPECT_EQ(fails(on_project("blob", {{"hash", hash}})), damaged);
  // A planted file under a name that is not its digest.
  const std::string planted(64, 'e');
  fs::create_directories(store::object_path(st, planted).parent_path());
  util::write_file(store::object_path(st, planted), "the user's private file");
  EXPECT_EQ(fails(on_project("blob", {{"hash", planted}})),
            "the store is damaged: object " + planted + " does not hold the bytes it is named for");
  // A saved state whose manifest object is a link is refused the same way by "restore".
  const std::string id = checkpoint(json::array({tab("Book", {para("Words.")})}))["id"];
  const fs::path manifest = store::object_path(st, id);
  fs::remove(manifest);
  fs::create_symlink(secret, manifest);
  const std::string refused = fails(on_project("restore", {{"id", id}}));
  EXPECT_EQ(refused.find("private"), std::string::npos) << refused;
}

TEST_F(Hostile, NamesAndPathsBeyondWhatFitsAreRefusedBeforeAnyFileIsTouched) {
  const std::string long_name(1001, 'a');
  EXPECT_EQ(fails({{"cmd", "newproject"}, {"name", long_name}}), "a project name can be at most 1,000 characters");
  const std::string made = ok({{"cmd", "newproject"}, {"name", std::string(1000, 'b')}})["path"];
  EXPECT_EQ(fails({{"cmd", "renameproject"}, {"project", made}, {"name", long_name}}),
            "a project name can be at most 1,000 characters");
  const std::string deep = (temp() / std::string(300, 'c')).string();
  const std::string too_long = "that path is longer than this system allows (at most 4,095 bytes, and 255 in one name)";
  json log_deep = on_project("log");
  log_deep["project"] = deep;
  EXPECT_EQ(fails(log_deep), too_long);
  EXPECT_FALSE(fs::exists(temp() / std::string(255, 'c')));
  std::string very_long = temp().path().string();
  while (very_long.size() < 5000) very_long += "/dddddddd";
  EXPECT_EQ(fails({{"cmd", "setprojectauthor"}, {"project", very_long}, {"author", "A"}}), too_long);
}

TEST_F(Hostile, LeftoversOfAKilledWriterGoWhenTheProjectIsOpened) {
  fs::create_directories(project());
  // A process id that is surely not running, and this process's own (still writing).
  const fs::path orphan = fs::path(project()) / ".labels.json.2147483646.3.tmp";
  const fs::path ours = fs::path(project()) / (".labels.json." + std::to_string(::getpid()) + ".9.tmp");
  const fs::path look_alike = fs::path(project()) / ".notes.txt.tmp";
  for (const fs::path& p : {orphan, ours, look_alike}) util::write_file(p, "partial");
  ok(on_project("log"));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(look_alike));

  // Staging folders of dropped files older than a day go; a newer one and other folders stay.
  const fs::path old_stage = temp() / "dovrin-staged-old";
  const fs::path new_stage = temp() / "dovrin-staged-new";
  const fs::path other = temp() / "other-old";
  for (const fs::path& p : {old_stage, new_stage, other})
    util::write_file((fs::create_directories(p), p / "a.docx"), "x");
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(old_stage, two_days_ago);
  fs::last_write_time(other, two_days_ago);
  EXPECT_EQ(util::remove_old_folders(temp().path(), "dovrin-staged-", std::chrono::hours(24)), 1u);
  EXPECT_FALSE(fs::exists(old_stage));
  EXPECT_TRUE(fs::exists(new_stage / "a.docx"));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace kestle::testing
