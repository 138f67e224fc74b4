#pragma once
// Folder protocol/: the wire: request decoding (one table of every command and its fields)
// and the reply records.
//
// The commands the front end sends, decoded from their JSON into plain values.
//
// A request is a JSON object whose member "cmd" names the command and whose other
// members are its fields, or an array of the command name followed by the fields in
// declaration order. Decoding checks only the JSON kinds and ranges of the fields;
// what the values mean is the dispatcher's business. Optional fields are std::optional;
// fields with a default carry it as their initialiser.
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/typesets.hpp"
#include "model/canonical.hpp"
#include "model/presentation.hpp"
#include "model/working.hpp"
#include "notes/cards.hpp"
#include "writing/goals.hpp"
#include "writing/habits.hpp"

namespace kestle::request {

using canonical::ParaInput;

// ---- Records carried by the commands ----

// One tab as the front end holds it.
struct TabInput {
  std::string name;
  std::string kind;
  canonical::SharedParas paragraphs;
};

// The presentation stated for one paragraph, by its index in the same request.
struct StatedPara {
  std::size_t para = 0;
  std::optional<presentation::Align> align;
  std::optional<bool> front;
  std::optional<std::uint8_t> space_after;
};

struct StatedPresentation {
  std::string tab;
  std::vector<StatedPara> paragraphs;
};

// A file handed over by the front end, its bytes in Base64.
struct StagedFile {
  std::string name;
  std::string base64;
};

// One draft of a work to import.
struct DraftInput {
  std::string path;
  std::optional<std::string> tab;
  std::string name;
  std::optional<std::string> asserted;  // the author's claimed date, free text
};

// A paragraph named by its text and, when known, its index.
struct ParaRef {
  std::string para_text;
  std::optional<std::size_t> para;
};

// The size "fitcards" gives one card, in grid cells.
struct SizeTriple {
  std::string card;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};

// ---- The commands, in variant order ----

// clang-format off
struct Log { std::string project; };
struct Restore { std::string project; std::string id; };
struct Checkpoint {
  std::string project;
  std::vector<TabInput> tabs;
  std::optional<std::string> parent;
  std::string note;
  std::vector<StatedPresentation> presentation;
};
struct Verify { std::string project; std::string id; };
struct Blob { std::string project; std::string hash; };
struct Stage { std::vector<StagedFile> files; };
struct Survey {
  std::optional<std::string> dir;
  std::optional<std::vector<std::string>> paths;  // none differs from an empty list
};
struct ImportWork {
  std::string project;
  std::string work;
  std::vector<DraftInput> drafts;
  std::optional<std::string> onto;
};
struct AddTabs {
  std::string project;
  std::string parent;
  std::string path;
  std::vector<std::string> tabs;
};
struct SetTabRole { std::string project; std::string tab; std::string role; };
struct RenameCut { std::string project; std::string id; std::string name; };
struct ReorderDrafts { std::string project; std::vector<std::string> order; };
struct CheckpointWork {
  std::string project;
  std::string manuscript;
  bool cut = false;
  std::optional<std::string> name;
};
struct WorkChain { std::string project; std::string manuscript; };
struct CutDraft { std::string project; std::string id; std::string name; std::string manuscript; };
struct PutBlob { std::string project; std::string base64; };
struct NewTab { std::string project; std::string name; std::string kind; std::string role; };
struct DeleteTab { std::string project; std::string tab; };
struct PagesCut {
  std::string project;
  std::string tab;
  std::vector<ParaInput> paragraphs;
  std::size_t pages = 0;
  std::optional<std::string> typeset;
  std::optional<std::string> author;
  std::optional<std::string> id;
};
struct Darlings { std::string project; std::string tab; std::optional<std::size_t> min_words; };
struct Typesets { std::string project; };
struct SaveTypeset { std::string project; typesets::Typeset typeset; };
struct DeleteTypeset { std::string project; std::string id; };
struct SaveWorking { std::string project; working::WorkingCopy copy; };
struct Working { std::string project; };
struct ClearWorking { std::string project; std::uint64_t upto_ms = 0; };
struct ExportSelection {
  std::string project;
  std::string tab;
  std::vector<ParaInput> paragraphs;
  std::string format;
  std::string out;
  std::optional<std::string> id;
  bool manuscript_format = false;
  std::optional<std::string> typeset;
  bool dry_run = false;
  std::optional<std::string> author;
};
struct Comments { std::string project; std::optional<std::string> tab; std::optional<std::string> id; };
struct Presentation {
  std::string project;
  std::string tab;
  std::optional<std::vector<ParaInput>> paragraphs;  // none differs from an empty list
  std::optional<std::string> id;
};
struct SetParagraphPresentation {
  std::string project;
  std::string tab;
  std::string para_text;
  std::optional<std::size_t> para;
  std::optional<presentation::Align> align;
  std::optional<std::string> face;
  bool clear = false;
};
struct Canonical { std::vector<ParaInput> paragraphs; };
struct SetFrontMatter {
  std::string project;
  std::string tab;
  std::vector<ParaRef> paragraphs;
  bool front = false;
};
struct Fixture { std::string project; };
struct Spelling { std::string project; std::vector<std::string> paragraphs; };
struct Suggestions { std::string word; std::size_t most = 3; };
struct LearnWord { std::string project; std::string word; };
struct ForgetWord { std::string project; std::string word; };
struct WordProgress {
  std::string project;
  std::string tab;
  std::vector<std::string> paragraphs;
  std::uint64_t today_start_ms = 0;
};
struct SetGoal { std::string project; std::optional<goals::Goal> goal; };  // none removes the goal
struct About {};
struct SendReport { std::string report; std::string reply; };
struct BugReport { std::optional<std::string> project; };
struct Sources { std::string project; };
struct ImportSources { std::string project; std::string text; };
struct RemoveSource { std::string project; std::string key; };
struct CitationStyles {};
struct Habits { std::string project; std::string tab; std::vector<std::string> paragraphs; };
struct SetHabit { std::string project; std::string key; std::optional<std::string> why; };
struct KeepHabitWord { std::string project; std::string word; bool keep = false; };
struct SetHabitLists { std::string project; std::vector<habits::List> lists; };
struct Projects {};
struct NewProject { std::string name; };
struct RenameProject { std::string project; std::string name; };
struct SetProjectArchived { std::string project; bool archived = false; };
struct SetProjectAuthor { std::string project; std::string author; };
struct DeleteProject { std::string project; };
struct CheckProject { std::string path; };
struct Fonts {};
struct ExportTypst { std::string project; std::string manuscript; std::string out; std::optional<std::string> id; };
// `tab` of the LaTeX and DOCX exports is also accepted under the member name "manuscript".
struct ExportLatex { std::string project; std::string tab; std::string out; std::optional<std::string> id; };
struct ExportDocx { std::string project; std::string tab; std::string out; std::optional<std::string> id; };
struct ExportHtml { std::string project; std::string tab; std::string out; std::optional<std::string> id; };
struct ExportEpub { std::string project; std::string tab; std::string out; std::optional<std::string> id; };
struct RenameTab { std::string project; std::string from; std::string to; };
struct AddComment {
  std::string project;
  std::string tab;
  std::string para_text;
  std::optional<std::string> quote;
  std::string author;
  std::string text;
  std::optional<std::size_t> para;
};
struct ReplyComment { std::string project; std::string tab; std::string id; std::string author; std::string text; };
struct ResolveComment { std::string project; std::string tab; std::string id; bool resolved = false; };
struct Diff {
  std::string project;
  std::string from;
  std::optional<std::string> to;
  std::optional<std::vector<ParaInput>> working;
  std::optional<std::string> tab;
  std::optional<std::size_t> section;
  bool all_words = false;
};
struct ReclassifyTab { std::string project; std::string tab; std::string kind; };
struct Index { std::string project; };
struct Search { std::string project; std::string query; std::size_t limit = 20; };
struct Certificate { std::string project; std::string id; std::string out; std::optional<std::string> manuscript; };
struct Anchor { std::string project; std::string id; std::optional<std::string> tab; };
struct Upgrade {
  std::string project;
  std::optional<std::uint64_t> min_age_secs;
  std::optional<bool> allow_custom_calendars;
};
struct Parts { std::string project; std::string id; std::optional<std::string> tab; std::optional<std::size_t> level; };
struct VerifyCertificate { std::string path; };
struct Boards { std::string project; };
struct NewBoard { std::string project; std::string name; };
struct NewCard {
  std::string project;
  std::string board;
  std::string title;
  std::vector<cards::Block> blocks;
  std::uint32_t width = 4;
};
struct StartBlank { std::string project; std::string name; };
struct EditCard { std::string project; std::string card; std::string title; std::vector<cards::Block> blocks; };
struct FitCards { std::string project; std::string board; std::vector<SizeTriple> sizes; };
struct PlaceCard { std::string project; std::string board; std::string card; std::uint32_t width = 4; };
struct MoveCard {
  std::string project;
  std::string board;
  std::string card;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
  std::uint32_t width = 4;
  cards::Direction dir = cards::Direction::Down;
};
struct SwapCards { std::string project; std::string board; std::string a; std::string b; std::uint32_t width = 4; };
struct RestoreBoard { std::string project; std::string board; std::vector<cards::Spot> spots; };
struct ResizeCard {
  std::string project;
  std::string board;
  std::string card;
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  bool by_author = false;
};
struct DeleteCard { std::string project; std::string card; };
struct Folders { std::string path; };
struct RestoreCard { std::string project; std::string card; std::uint32_t width = 4; };
struct UnplaceCard { std::string project; std::string board; std::string card; };
// clang-format on

using Request =
    std::variant<Log, Restore, Checkpoint, Verify, Blob, Stage, Survey, ImportWork, AddTabs, SetTabRole,  //
                 RenameCut, ReorderDrafts, CheckpointWork, WorkChain, CutDraft, PutBlob, NewTab, DeleteTab, PagesCut,
                 Darlings, Typesets, SaveTypeset, DeleteTypeset, SaveWorking, Working, ClearWorking, ExportSelection,
                 Comments, Presentation, SetParagraphPresentation, Canonical, SetFrontMatter, Fixture, Spelling,
                 Suggestions, LearnWord, ForgetWord, WordProgress, SetGoal, About, SendReport, BugReport, Sources,
                 ImportSources, RemoveSource, CitationStyles, Habits, SetHabit, KeepHabitWord, SetHabitLists, Projects,
                 NewProject, RenameProject, SetProjectArchived, SetProjectAuthor, DeleteProject, CheckProject, Fonts,
                 ExportTypst, ExportLatex, ExportDocx, ExportHtml, ExportEpub, RenameTab, AddComment, ReplyComment,
                 ResolveComment, Diff, ReclassifyTab, Index, Search, Certificate, Anchor, Upgrade, Parts,
                 VerifyCertificate, Boards, NewBoard, NewCard, StartBlank, EditCard, FitCards, PlaceCard, MoveCard,
                 SwapCards, RestoreBoard, ResizeCard, DeleteCard, Folders, RestoreCard, UnplaceCard>;

inline constexpr std::size_t kCommandCount = std::variant_size_v<Request>;

// The "cmd" names in variant order: kCommandNames[r.index()] names request r.
extern const std::array<std::string_view, kCommandCount> kCommandNames;

// The variant index of a command name, compared byte for byte; any other name throws
// kestle::Error with the message that lists every name.
std::size_t variant_from_tag(std::string_view name);

// Decodes `req` into a Request. Throws kestle::Error (ErrorKind::InvalidInput) whose
// text is the first decoding fault, ready to be the reply. Touches no files.
Request decode(const nlohmann::json& req);
// The same, moving the request's texts and raw values out of `req` rather than copying them;
// what is left of `req` is only fit to be dropped.
Request decode(nlohmann::json&& req);

// The requests that carry a whole project ("checkpoint", "saveworking") decoded straight from the
// text of their fields' object, with the command named apart, as the development server's path
// names it: no value is built for a megabyte of paragraphs. None for any other command and for a
// text that does not decode cleanly this way; the caller then parses the text and decodes the
// value, which gives the exact message of any fault (without a position). Both roads read the
// same fields by the same rules, so a request decodes to the same thing on either.
std::optional<Request> decode_text(std::string_view command, std::string_view text);
// Whether decode_text reads that command at all.
bool reads_from_text(std::string_view command);

// The request written back as an object: "cmd" and every field, absent optional
// fields as null. For tests and diagnostics.
nlohmann::json to_json(const Request& request);

}  // namespace kestle::request
