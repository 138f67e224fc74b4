/*
 * Keeps, for each work, a chain of entries, each stored as a compact JSON record file named by the
 * SHA-256 of its own bytes, whose "parent" holds the id of the entry before it. load_chain reads
 * every readable file in the work's folder, follows parent links from a parentless entry, then
 * appends whatever lies off that path. append_to_chain, under the project lock, loads the chain,
 * links a new entry to its last one and writes the bytes both to the store and as a record. Ids
 * are recomputed by re-serializing, so reading and writing must agree on fields and layout.
 */
#include <unordered_map>
#include <unordered_set>

#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::checkpoint {

namespace fs = std::filesystem;
namespace json = util::json;
using json::Presence;
using json::Reader;

namespace {

// In the array form "parent" holds its place (nullable); in the object form it may be missing.
const json::Field<Entry> kEntryFields[] = {
    {"format", Presence::required, json::into<&Entry::format, json::read_u32>},
    {"work", Presence::required, json::into<&Entry::work, json::read_string>},
    {"parent", Presence::nullable, json::into<&Entry::parent, json::read_string>},
    {"text_hash", Presence::required, json::into<&Entry::text_hash, json::read_string>},
    {"local_time_ms", Presence::required, json::into<&Entry::local_time_ms, util::json_read_u64>},
    {"cut", Presence::defaulted, json::into<&Entry::cut, json::read_bool>},
    {"asserted", Presence::optional, json::into<&Entry::asserted, json::read_string>},
};
const json::Record<Entry> kEntry{"struct Entry", kEntryFields};

struct Parsed {
  Entry entry;
  std::string id;
};

std::vector<Parsed> read_entries(const fs::path& dir) {
  std::vector<Parsed> out;
  for (const fs::path& file : detail::json_files(dir)) {
    try {
      Entry e = json::read_text(util::read_file(file), [](Reader& r) { return json::read_record(r, kEntry); });
      // The id comes from re-serializing the parsed entry, not from the file name, so two files
      // with equal contents get one id.
      std::string id = chain_entry_id(e);
      out.push_back(Parsed{std::move(e), std::move(id)});
    } catch (const Error& e) {
      // An entry that cannot be read is left out of the chain.
      if (!is_damaged_or_missing(e)) throw;
    }
  }
  return out;
}

}  // namespace

std::string write_chain_entry_json(const Entry& e) {
  json::Writer w(json::Layout::compact);
  // Field order and layout feed every id: changing them changes each computed id, and stored
  // "parent" values would no longer match any entry.
  w.begin_object().key("format").u64(e.format).key("work").string(e.work).key("parent");
  if (e.parent) {
    w.string(*e.parent);
  } else {
    // A null keeps "parent" in place, so a root's bytes always carry the key.
    w.null();
  }
  w.key("text_hash").string(e.text_hash).key("local_time_ms").u64(e.local_time_ms).key("cut").boolean(e.cut);
  if (e.asserted) w.key("asserted").string(*e.asserted);
  return w.end_object().take();
}

std::string chain_entry_id(const Entry& entry) { return util::sha256_hex(write_chain_entry_json(entry)); }

fs::path chain_dir(const fs::path& project, std::string_view work) {
  check_work_identity(work);
  return project / "works" / std::string(work);
}

std::vector<Entry> load_chain(const fs::path& project, std::string_view work) {
  std::vector<Parsed> parsed = read_entries(chain_dir(project, work));

  // Entries by parent, in listing order; the parentless ones under their own key.
  std::vector<std::size_t> first;
  // The string_view keys point into `parsed`, which must not grow or move after this.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_parent;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const auto& parent = parsed[i].entry.parent;
    (parent ? by_parent[*parent] : first).push_back(i);
  }

  std::vector<Entry> chain;
  std::unordered_set<std::string_view> in_chain;
  const std::vector<std::size_t>* candidates = &first;
  // Each step takes the first candidate not yet in the chain and follows only its children. For
  // root A with children B then C in listing order, the path is A, B; C is left for the tail. A
  // cycle ends when an id repeats.
  while (candidates) {
    const std::vector<std::size_t>* next = nullptr;
    for (std::size_t i : *candidates) {
      if (in_chain.contains(parsed[i].id)) continue;
      in_chain.insert(parsed[i].id);
      chain.push_back(parsed[i].entry);
      auto c = by_parent.find(parsed[i].id);
      next = c == by_parent.end() ? nullptr : &c->second;
      break;
    }
    candidates = next;
  }
  // Off the path (forks, orphans, cycles): listing order, equal contents once.
  for (const auto& p : parsed) {
    // insert fails for ids already placed, so path entries and duplicates are skipped.
    if (in_chain.insert(p.id).second) chain.push_back(p.entry);
  }
  return chain;
}

Entry append_to_chain(const fs::path& project, std::string_view work, std::string_view text_hash, bool cut,
                      const std::optional<std::string>& asserted) {
  // Holding the lock across load and write keeps two appends from choosing the same parent.
  const util::ProjectLock lock(project);
  const std::vector<Entry> chain = load_chain(project, work);
  // A cut may repeat the latest text; a plain entry may not.
  if (!chain.empty() && chain.back().text_hash == text_hash && !cut) {
    throw Error(ErrorKind::AlreadyExists, "this text is already the latest entry in the chain");
  }
  Entry e;
  e.work = std::string(work);
  if (!chain.empty()) e.parent = chain_entry_id(chain.back());
  e.text_hash = std::string(text_hash);
  // The time is part of the hashed bytes, so a repeated text still gets a new id unless it falls
  // in the same millisecond.
  e.local_time_ms = util::now_ms();
  e.cut = cut;
  e.asserted = asserted;

  const std::string bytes = write_chain_entry_json(e);
  const std::string id = util::sha256_hex(bytes);
  const fs::path dir = chain_dir(project, work);
  std::error_code ec;
  // An existing folder is not an error here.
  fs::create_directories(dir, ec);
  if (ec) throw Error::from(ec);
  store::Batch batch(store::Store{project});
  // The same bytes go into the store and into the record file named by their digest.
  batch.put(bytes);
  batch.write_record(dir / (id + ".json"), bytes);
  return e;
}

}  // namespace kestle::checkpoint
