#include <algorithm>
#include <set>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "base/workers.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::checkpoint {

namespace {

constexpr std::size_t kMaxWorkLength = 64;
constexpr std::size_t kNewWorkLength = 24;

bool plain_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<SavedState> try_load(const std::filesystem::path& project, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  try {
    return load(project, *id);
  } catch (const Error& e) {
    if (!is_damaged_or_missing(e)) throw;
    return std::nullopt;
  }
}

std::string new_work_identity(std::string_view name, std::size_t index) {
  const std::string seed = std::string(name) + ":" + std::to_string(index) + ":" + std::to_string(util::now_ms());
  return util::sha256_hex(seed).substr(0, kNewWorkLength);
}

// The manifest's text, laid out while the document digest may still be in the making: a digest
// of the same length holds its place and is written over once it comes. Sets `m.doc_hash`.
std::string manifest_with_digest_to_come(Manifest& m, util::Beside<std::string>& digest) {
  static const std::string kHeld(64, '0');
  static const std::string kPlace = R"(],"doc_hash":")" + kHeld + '"';
  m.doc_hash = kHeld;
  std::string bytes = manifest_json(m);
  m.doc_hash = digest.get();
  // Every quote inside a string value is escaped, so the member is found where the tabs end.
  const std::size_t at = bytes.find(kPlace);
  if (m.doc_hash.size() != kHeld.size() || at == std::string::npos) return manifest_json(m);
  bytes.replace(at + kPlace.size() - 1 - kHeld.size(), kHeld.size(), m.doc_hash);
  return bytes;
}

}  // namespace

void check_work_identity(std::string_view work) {
  if (!work.empty() && work.size() <= kMaxWorkLength && std::all_of(work.begin(), work.end(), plain_name_char)) {
    return;
  }
  throw Error(ErrorKind::InvalidInput, "not a work identity: " + util::json::quoted_for_message(work) +
                                           " (use at most 64 letters, digits, \"-\" and \"_\")");
}

std::filesystem::path checkpoint_copy_path(const std::filesystem::path& project, std::string_view id) {
  return project / "checkpoints" / (std::string(id) + ".json");
}

std::vector<std::string> text_digests(std::span<const TabToSave> tabs) {
  std::vector<std::string> out;
  out.reserve(tabs.size());
  for (const TabToSave& tab : tabs) out.push_back(util::sha256_hex(tab.text));
  return out;
}

namespace {

// The texts joined by "\n", the empty ones before the first with text left out, fed piece by
// piece: the joined text of a long book is never built. `gathered`: a text has gone in.
void feed_doc_text(util::Sha256& sha, bool& gathered, std::string_view text) {
  if (gathered) sha.update("\n");
  sha.update(text);
  gathered = gathered || !text.empty();
}

}  // namespace

HashedTexts hashed_texts(std::span<const TabToSave> tabs, std::span<const std::string> digests,
                         const std::set<std::string, std::less<>>& manuscripts) {
  HashedTexts out;
  out.manuscripts =
      std::any_of(tabs.begin(), tabs.end(), [&](const TabToSave& t) { return manuscripts.contains(t.name); });
  for (std::size_t index = 0; index < tabs.size(); ++index) {
    if (!out.manuscripts || manuscripts.contains(tabs[index].name)) {
      out.texts.push_back(tabs[index].text);
      out.digests.push_back(digests[index]);
    }
  }
  return out;
}

std::string doc_hash(std::span<const std::string_view> texts) {
  util::Sha256 sha;
  bool gathered = false;
  for (std::string_view text : texts) feed_doc_text(sha, gathered, text);
  return util::digest_hex(util::sha256_finish(sha));
}

std::string DocHashTrail::hash(std::span<const std::string_view> texts, std::span<const std::string_view> digests) {
  if (digests.size() != texts.size()) throw Error(ErrorKind::Internal, "a digest is needed for every text");
  std::size_t same = 0;
  while (same < steps_.size() && same < texts.size() && steps_[same].digest == digests[same]) ++same;
  steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(same), steps_.end());

  // Each step's state kept before the next text goes in.
  util::Sha256 sha = same == 0 ? util::Sha256() : steps_.back().after.copy();
  bool gathered = same > 0 && steps_.back().gathered;
  steps_.reserve(texts.size());
  for (std::size_t i = same; i < texts.size(); ++i) {
    feed_doc_text(sha, gathered, texts[i]);
    steps_.push_back({std::string(digests[i]), sha.copy(), gathered});
  }
  return util::digest_hex(util::sha256_finish(sha));
}

std::size_t DocHashTrail::bytes() const {
  // A SHA-256 state with OpenSSL's context around it is a few hundred bytes.
  constexpr std::size_t kState = 512;
  return steps_.size() * (sizeof(Step) + kState + 64);
}

SavedState save_with_works(const std::filesystem::path& project, std::span<const TabToSave> tabs,
                           const SaveOptions& options, const Works& works) {
  for (const auto& [name, work] : works) check_work_identity(work);
  return save_with_works(store::open(project), tabs, options, works);
}

SavedState save_with_works(const store::Store& store, std::span<const TabToSave> tabs, const SaveOptions& options,
                           const Works& works) {
  for (const auto& [name, work] : works) check_work_identity(work);
  const std::filesystem::path& project = store.root;

  std::optional<SavedState> loaded;
  const bool given = options.parent_state && options.parent && options.parent_state->id == *options.parent;
  if (!given) loaded = try_load(project, options.parent);
  const SavedState* parent = given ? options.parent_state : (loaded ? &*loaded : nullptr);

  std::set<std::string, std::less<>> manuscripts;
  if (options.manuscripts) {
    manuscripts.insert(options.manuscripts->begin(), options.manuscripts->end());
  } else if (parent) {
    for (std::string& name : manuscript_names(parent->manifest.tabs)) manuscripts.insert(std::move(name));
  }

  // Each text is hashed once, for the looks and the store alike.
  std::vector<std::string> own_digests;
  if (options.digests.size() != tabs.size()) own_digests = text_digests(tabs);
  const std::span<const std::string> digests =
      own_digests.empty() ? options.digests : std::span<const std::string>(own_digests);

  // The whole text's digest is made beside the looks and the writes: after the flushes it is the
  // longest part of a save. A digest begun on a guess of the manuscripts is taken when the guess
  // holds; otherwise it ends before the trail they share is used again.
  DocHashGuess* const guess = options.doc_hash_guess;
  if (guess != nullptr && guess->manuscripts != manuscripts) {
    try {
      (void)guess->digest->get();
    } catch (...) {
      // A guess passed over has nothing to say about the save.
    }
  }
  const bool guessed = guess != nullptr && guess->manuscripts == manuscripts;
  const HashedTexts hashed = hashed_texts(tabs, digests, manuscripts);
  const bool any_manuscript = hashed.manuscripts;
  DocHashTrail* const trail = options.doc_hash_trail;
  std::optional<util::Beside<std::string>> own_digest;
  if (!guessed) {
    own_digest.emplace(
        [&] { return trail != nullptr ? trail->hash(hashed.texts, hashed.digests) : doc_hash(hashed.texts); });
  }
  util::Beside<std::string>& whole_digest = guessed ? *guess->digest : *own_digest;

  std::optional<presentation::Presentation> carried;
  Works inherited;
  if (parent) {
    if (!options.presentation) {
      carried = presentation::reanchor(project, parent->manifest, tabs, digests);
    }
    for (const auto& t : parent->manifest.tabs) {
      if (t.work) inherited.insert_or_assign(t.name, *t.work);
    }
  }

  // The texts and the manifest are flushed together, before the checkpoint copy that names them.
  std::optional<store::Batch> own_batch;
  if (options.batch == nullptr) own_batch.emplace(store);
  store::Batch& batch = options.batch != nullptr ? *options.batch : *own_batch;
  Manifest m;
  m.parent = options.parent;
  m.tabs.reserve(tabs.size());
  const auto put_texts = [&] {
    for (std::size_t index = 0; index < tabs.size(); ++index) {
      const TabToSave& tab = tabs[index];
      TabRef ref{tab.name, tab.kind, batch.put(tab.text, digests[index]), default_role(), std::nullopt};
      if (manuscripts.contains(tab.name)) {
        ref.role = kManuscript;
        if (auto w = works.find(tab.name); w != works.end()) {
          ref.work = w->second;
        } else if (auto p = inherited.find(tab.name); p != inherited.end()) {
          ref.work = p->second;
        } else {
          ref.work = new_work_identity(tab.name, index);
        }
      }
      m.tabs.push_back(std::move(ref));
    }
  };
  put_texts();
  std::optional<presentation::Presentation> stated = options.presentation;

  m.cut = options.cut;
  if (m.cut && m.cut->manuscript) {
    auto t = std::find_if(m.tabs.begin(), m.tabs.end(), [&](const TabRef& t) { return t.name == *m.cut->manuscript; });
    m.cut->manuscript_hash = t == m.tabs.end() ? std::nullopt : std::optional<std::string>(t->chunk);
  }
  m.hash_scope = any_manuscript ? HashScope::Manuscripts : HashScope::All;
  m.local_time_ms = util::now_ms();
  m.note = options.note;
  m.page = options.page;
  m.presentation = stated ? std::move(stated) : std::move(carried);
  if (m.presentation && !presentation::worth_storing(*m.presentation)) m.presentation.reset();

  std::string bytes = manifest_with_digest_to_come(m, whole_digest);
  SavedState saved{batch.put(bytes), std::move(m)};
  std::optional<util::Job> beside;
  if (options.beside_flush) beside.emplace([&] { options.beside_flush(saved); });
  batch.write_record(checkpoint_copy_path(project, saved.id), bytes);
  if (beside) beside->wait();
  return saved;
}

SavedState save(const std::filesystem::path& project, std::span<const TabToSave> tabs, const SaveOptions& options) {
  return save_with_works(project, tabs, options, Works{});
}

}  // namespace kestle::checkpoint
