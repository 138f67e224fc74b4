/*
 * Specializes Shape for each alternative of Request, giving it the wire name sent as "cmd", an
 * expecting text stringized from the type's own name, and a tuple of field descriptors that each
 * pair a JSON member name with the member it fills. req marks members that must be present, opt
 * and nullable fill std::optional members, and dflt lets the initialiser stand when the member is
 * absent. A row's fields follow the struct's declaration order, which is also the order of values
 * in the array form. Rows run in the order of the Request variant, so a new command needs its
 * struct there and a row here.
 */
#pragma once
// The one command contract: per command its "cmd" name and its fields in declaration
// order. Decoding, its messages, the name list, the debug writer and the page's typed
// command list (written by tools/commands_ts) all follow this table.
#include "protocol/request_shapes.hpp"

namespace kestle::record_shape {

using Blocks = ListOf<BlockKind>;

// Each row: the variant, its "cmd" name on the wire, then its fields.
#define COMMAND(Name, Wire, ...)                                                    \
  template <>                                                                       \
  struct Shape<Name> {                                                              \
    using S = Name;                                                                 \
    static constexpr std::string_view name = Wire;                                  \
    static constexpr std::string_view expecting = "struct variant Request::" #Name; \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);                    \
  }

// clang-format off
COMMAND(Log, "log", req<Str>("project", &S::project));
// With two req string fields, both "project" and "id" must be given; as an array the request reads
// ["restore", project, id].
COMMAND(Restore, "restore", req<Str>("project", &S::project), req<Str>("id", &S::id));
// The "presentation" list is dflt, so a checkpoint without it gets an empty vector. This row and
// saveworking's are also the ones decode_text reads straight from the request's text, and both
// roads follow this one row, so a field change here reaches both.
COMMAND(Checkpoint, "checkpoint", req<Str>("project", &S::project), req<ListOf<Rec<TabInput>>>("tabs", &S::tabs),
        nullable<Str>("parent", &S::parent), req<Str>("note", &S::note),
        dflt<ListOf<Rec<StatedPresentation>>>("presentation", &S::presentation));
COMMAND(Verify, "verify", req<Str>("project", &S::project), req<Str>("id", &S::id));
COMMAND(Blob, "blob", req<Str>("project", &S::project), req<Str>("hash", &S::hash));
COMMAND(Stage, "stage", req<ListOf<Rec<StagedFile>>>("files", &S::files));
// Both fields are opt, so a survey with neither decodes to two empty optionals, while "paths": []
// yields an engaged but empty list.
COMMAND(Survey, "survey", opt<Str>("dir", &S::dir), opt<ListOf<Str>>("paths", &S::paths));
COMMAND(ImportWork, "importwork", req<Str>("project", &S::project), req<Str>("work", &S::work),
        req<ListOf<Rec<DraftInput>>>("drafts", &S::drafts), opt<Str>("onto", &S::onto));
// Only "tabs" may be left out; it then decodes as an empty list.
COMMAND(AddTabs, "addtabs", req<Str>("project", &S::project), req<Str>("parent", &S::parent), req<Str>("path", &S::path),
        dflt<ListOf<Str>>("tabs", &S::tabs));
COMMAND(SetTabRole, "settabrole", req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("role", &S::role));
COMMAND(RenameCut, "renamecut", req<Str>("project", &S::project), req<Str>("id", &S::id), req<Str>("name", &S::name));
COMMAND(ReorderDrafts, "reorderdrafts", req<Str>("project", &S::project), req<ListOf<Str>>("order", &S::order));
// Leaving out "cut" keeps it false; "name" stays unset unless given.
COMMAND(CheckpointWork, "checkpointwork", req<Str>("project", &S::project), req<Str>("manuscript", &S::manuscript),
        dflt<Bool>("cut", &S::cut), opt<Str>("name", &S::name));
COMMAND(WorkChain, "workchain", req<Str>("project", &S::project), req<Str>("manuscript", &S::manuscript));
COMMAND(CutDraft, "cutdraft", req<Str>("project", &S::project), req<Str>("id", &S::id), req<Str>("name", &S::name),
        req<Str>("manuscript", &S::manuscript));
COMMAND(PutBlob, "putblob", req<Str>("project", &S::project), req<Str>("base64", &S::base64));
COMMAND(NewTab, "newtab", req<Str>("project", &S::project), req<Str>("name", &S::name), req<Str>("kind", &S::kind),
        req<Str>("role", &S::role));
COMMAND(DeleteTab, "deletetab", req<Str>("project", &S::project), req<Str>("tab", &S::tab));
COMMAND(PagesCut, "pagescut", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Paras>("paragraphs", &S::paragraphs), req<Usize>("pages", &S::pages),
        opt<Str>("typeset", &S::typeset), opt<Str>("author", &S::author), opt<Str>("id", &S::id));
COMMAND(Darlings, "darlings", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        opt<Usize>("min_words", &S::min_words));
COMMAND(Typesets, "typesets", req<Str>("project", &S::project));
COMMAND(SaveTypeset, "savetypeset", req<Str>("project", &S::project), req<Rec<typesets::Typeset>>("typeset", &S::typeset));
COMMAND(DeleteTypeset, "deletetypeset", req<Str>("project", &S::project), req<Str>("id", &S::id));
// The working copy is read by WorkingCopyKind rather than as a plain record, and like checkpoint
// this command is one that decode_text reads from text.
COMMAND(SaveWorking, "saveworking", req<Str>("project", &S::project), req<WorkingCopyKind>("copy", &S::copy));
COMMAND(Working, "working", req<Str>("project", &S::project));
COMMAND(ClearWorking, "clearworking", req<Str>("project", &S::project), req<U64>("upto_ms", &S::upto_ms));
// In the array form each value's place names its field, so "format" is the fourth value after the
// command name; in the object form a missing "manuscript_format" or "dry_run" stays false.
COMMAND(ExportSelection, "exportselection", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Paras>("paragraphs", &S::paragraphs), req<Str>("format", &S::format), req<Str>("out", &S::out),
        opt<Str>("id", &S::id), dflt<Bool>("manuscript_format", &S::manuscript_format),
        opt<Str>("typeset", &S::typeset), dflt<Bool>("dry_run", &S::dry_run), opt<Str>("author", &S::author));
COMMAND(Comments, "comments", req<Str>("project", &S::project), opt<Str>("tab", &S::tab), opt<Str>("id", &S::id));
COMMAND(Presentation, "presentation", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        opt<Paras>("paragraphs", &S::paragraphs), opt<Str>("id", &S::id));
// AlignKind reads the alignment into presentation::Align; "clear" defaults to false and "para",
// "align" and "face" may be absent, so only project, tab and para_text are needed.
COMMAND(SetParagraphPresentation, "setparagraphpresentation", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Str>("para_text", &S::para_text), opt<Usize>("para", &S::para), opt<AlignKind>("align", &S::align),
        opt<Str>("face", &S::face), dflt<Bool>("clear", &S::clear));
COMMAND(Canonical, "canonical", req<Paras>("paragraphs", &S::paragraphs));
COMMAND(SetFrontMatter, "setfrontmatter", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<ListOf<Rec<ParaRef>>>("paragraphs", &S::paragraphs), req<Bool>("front", &S::front));
COMMAND(Fixture, "fixture", req<Str>("project", &S::project));
COMMAND(Spelling, "spelling", req<Str>("project", &S::project), req<ListOf<Str>>("paragraphs", &S::paragraphs));
// A suggestions request without "most" keeps the initialiser, so
// {"cmd":"suggestions","word":"teh"} decodes with most = 3.
COMMAND(Suggestions, "suggestions", req<Str>("word", &S::word), dflt<Usize>("most", &S::most));
COMMAND(LearnWord, "learnword", req<Str>("project", &S::project), req<Str>("word", &S::word));
COMMAND(ForgetWord, "forgetword", req<Str>("project", &S::project), req<Str>("word", &S::word));
COMMAND(WordProgress, "wordprogress", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<ListOf<Str>>("paragraphs", &S::paragraphs), req<U64>("today_start_ms", &S::today_start_ms));
// The goal is opt, so leaving it out decodes to no goal rather than failing.
COMMAND(SetGoal, "setgoal", req<Str>("project", &S::project), opt<Rec<goals::Goal>>("goal", &S::goal));
// No descriptors follow, so fields is an empty tuple and the command decodes from its name alone;
// citationstyles, projects and fonts are the same.
COMMAND(About, "about");
// A missing "reply" leaves an empty string rather than an unset value.
COMMAND(SendReport, "sendreport", req<Str>("report", &S::report), dflt<Str>("reply", &S::reply));
COMMAND(BugReport, "bugreport", opt<Str>("project", &S::project));
COMMAND(Sources, "sources", req<Str>("project", &S::project));
COMMAND(ImportSources, "importsources", req<Str>("project", &S::project), req<Str>("text", &S::text));
COMMAND(RemoveSource, "removesource", req<Str>("project", &S::project), req<Str>("key", &S::key));
COMMAND(CitationStyles, "citationstyles");
COMMAND(Habits, "habits", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<ListOf<Str>>("paragraphs", &S::paragraphs));
COMMAND(SetHabit, "sethabit", req<Str>("project", &S::project), req<Str>("key", &S::key), opt<Str>("why", &S::why));
// Though the struct initialises "keep" to false, req makes it required; only dflt lets an
// initialiser stand in for a missing member.
COMMAND(KeepHabitWord, "keephabitword", req<Str>("project", &S::project), req<Str>("word", &S::word), req<Bool>("keep", &S::keep));
COMMAND(SetHabitLists, "sethabitlists", req<Str>("project", &S::project), req<ListOf<Rec<habits::List>>>("lists", &S::lists));
COMMAND(Projects, "projects");
COMMAND(NewProject, "newproject", req<Str>("name", &S::name));
COMMAND(RenameProject, "renameproject", req<Str>("project", &S::project), req<Str>("name", &S::name));
COMMAND(SetProjectArchived, "setprojectarchived", req<Str>("project", &S::project), req<Bool>("archived", &S::archived));
COMMAND(SetProjectAuthor, "setprojectauthor", req<Str>("project", &S::project), req<Str>("author", &S::author));
COMMAND(DeleteProject, "deleteproject", req<Str>("project", &S::project));
COMMAND(CheckProject, "checkproject", req<Str>("path", &S::path));
COMMAND(Fonts, "fonts");
COMMAND(ExportTypst, "exporttypst", req<Str>("project", &S::project), req<Str>("manuscript", &S::manuscript),
        req<Str>("out", &S::out), opt<Str>("id", &S::id));
// The third argument gives a second member name, so this "tab" is read from either "tab" or
// "manuscript"; exporttypst uses "manuscript" only, and the HTML and EPUB rows accept only "tab".
COMMAND(ExportLatex, "exportlatex", req<Str>("project", &S::project), req<Str>("tab", &S::tab, "manuscript"),
        req<Str>("out", &S::out), opt<Str>("id", &S::id));
COMMAND(ExportDocx, "exportdocx", req<Str>("project", &S::project), req<Str>("tab", &S::tab, "manuscript"),
        req<Str>("out", &S::out), opt<Str>("id", &S::id));
COMMAND(ExportHtml, "exporthtml", req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("out", &S::out),
        opt<Str>("id", &S::id));
COMMAND(ExportEpub, "exportepub", req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("out", &S::out),
        opt<Str>("id", &S::id));
COMMAND(RenameTab, "renametab", req<Str>("project", &S::project), req<Str>("from", &S::from), req<Str>("to", &S::to));
COMMAND(AddComment, "addcomment", req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Str>("para_text", &S::para_text), opt<Str>("quote", &S::quote), req<Str>("author", &S::author),
        req<Str>("text", &S::text), opt<Usize>("para", &S::para));
COMMAND(ReplyComment, "replycomment", req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("id", &S::id),
        req<Str>("author", &S::author), req<Str>("text", &S::text));
COMMAND(ResolveComment, "resolvecomment", req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("id", &S::id),
        req<Bool>("resolved", &S::resolved));
COMMAND(Diff, "diff", req<Str>("project", &S::project), req<Str>("from", &S::from), opt<Str>("to", &S::to),
        opt<Paras>("working", &S::working), opt<Str>("tab", &S::tab), opt<Usize>("section", &S::section),
        dflt<Bool>("all_words", &S::all_words));
COMMAND(ReclassifyTab, "reclassifytab", req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("kind", &S::kind));
COMMAND(Index, "index", req<Str>("project", &S::project));
// Without "limit" a search keeps 20.
COMMAND(Search, "search", req<Str>("project", &S::project), req<Str>("query", &S::query), dflt<Usize>("limit", &S::limit));
COMMAND(Certificate, "certificate", req<Str>("project", &S::project), req<Str>("id", &S::id), req<Str>("out", &S::out),
        opt<Str>("manuscript", &S::manuscript));
COMMAND(Anchor, "anchor", req<Str>("project", &S::project), req<Str>("id", &S::id), opt<Str>("tab", &S::tab));
// Both tuning fields are opt, so an unstated value stays apart from a stated 0 or false.
COMMAND(Upgrade, "upgrade", req<Str>("project", &S::project), opt<U64>("min_age_secs", &S::min_age_secs),
        opt<Bool>("allow_custom_calendars", &S::allow_custom_calendars));
COMMAND(Parts, "parts", req<Str>("project", &S::project), req<Str>("id", &S::id), opt<Str>("tab", &S::tab),
        opt<Usize>("level", &S::level));
COMMAND(VerifyCertificate, "verifycertificate", req<Str>("path", &S::path));
COMMAND(Boards, "boards", req<Str>("project", &S::project));
COMMAND(NewBoard, "newboard", req<Str>("project", &S::project), req<Str>("name", &S::name));
// Left out, "title" becomes an empty string and "width" keeps 4; "blocks" is required and read
// through the Blocks list alias.
COMMAND(NewCard, "newcard", req<Str>("project", &S::project), req<Str>("board", &S::board), dflt<Str>("title", &S::title),
        req<Blocks>("blocks", &S::blocks), dflt<U32>("width", &S::width));
COMMAND(StartBlank, "startblank", req<Str>("project", &S::project), req<Str>("name", &S::name));
COMMAND(EditCard, "editcard", req<Str>("project", &S::project), req<Str>("card", &S::card), dflt<Str>("title", &S::title),
        req<Blocks>("blocks", &S::blocks));
// Each size is read by SizeTripleKind as a three-element array, so ["c1", 2, 3] gives card "c1",
// cols 2 and rows 3.
COMMAND(FitCards, "fitcards", req<Str>("project", &S::project), req<Str>("board", &S::board),
        req<ListOf<SizeTripleKind>>("sizes", &S::sizes));
COMMAND(PlaceCard, "placecard", req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card),
        dflt<U32>("width", &S::width));
// "col" and "row" are required, but "width" falls back to 4 and "dir" to cards::Direction::Down
// through DirectionKind.
COMMAND(MoveCard, "movecard", req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card),
        req<U32>("col", &S::col), req<U32>("row", &S::row), dflt<U32>("width", &S::width),
        dflt<DirectionKind>("dir", &S::dir));
COMMAND(SwapCards, "swapcards", req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("a", &S::a),
        req<Str>("b", &S::b), dflt<U32>("width", &S::width));
COMMAND(RestoreBoard, "restoreboard", req<Str>("project", &S::project), req<Str>("board", &S::board),
        req<ListOf<Rec<cards::Spot>>>("spots", &S::spots));
// "by_author" stays false unless given; "cols" and "rows" have no default.
COMMAND(ResizeCard, "resizecard", req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card),
        req<U32>("cols", &S::cols), req<U32>("rows", &S::rows), dflt<Bool>("by_author", &S::by_author));
COMMAND(DeleteCard, "deletecard", req<Str>("project", &S::project), req<Str>("card", &S::card));
// The only field is dflt, so {"cmd":"folders"} decodes with an empty path.
COMMAND(Folders, "folders", dflt<Str>("path", &S::path));
COMMAND(RestoreCard, "restorecard", req<Str>("project", &S::project), req<Str>("card", &S::card), dflt<U32>("width", &S::width));
// This last row matches the last variant alternative; a command added after it in the variant
// needs its row after this one to keep the table in variant order.
COMMAND(UnplaceCard, "unplacecard", req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card));
// clang-format on

#undef COMMAND

}  // namespace kestle::record_shape
