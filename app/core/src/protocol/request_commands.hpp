#pragma once
// The fields of every command, in declaration order: the one table that decoding,
// its messages and the debug writer all follow.
#include "protocol/request_shapes.hpp"

namespace kestle::request::read {

using Blocks = ListOf<BlockKind>;

#define COMMAND(Name, ...)                                                          \
  template <>                                                                       \
  struct Shape<Name> {                                                              \
    using S = Name;                                                                 \
    static constexpr std::string_view expecting = "struct variant Request::" #Name; \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);                    \
  }

// clang-format off
COMMAND(Log, req<Str>("project", &S::project));
COMMAND(Restore, req<Str>("project", &S::project), req<Str>("id", &S::id));
COMMAND(Checkpoint, req<Str>("project", &S::project), req<ListOf<Rec<TabInput>>>("tabs", &S::tabs),
        nullable<Str>("parent", &S::parent), req<Str>("note", &S::note),
        dflt<ListOf<Rec<StatedPresentation>>>("presentation", &S::presentation));
COMMAND(Verify, req<Str>("project", &S::project), req<Str>("id", &S::id));
COMMAND(Blob, req<Str>("project", &S::project), req<Str>("hash", &S::hash));
COMMAND(Stage, req<ListOf<Rec<StagedFile>>>("files", &S::files));
COMMAND(Survey, opt<Str>("dir", &S::dir), opt<ListOf<Str>>("paths", &S::paths));
COMMAND(ImportWork, req<Str>("project", &S::project), req<Str>("work", &S::work),
        req<ListOf<Rec<DraftInput>>>("drafts", &S::drafts), opt<Str>("onto", &S::onto));
COMMAND(AddTabs, req<Str>("project", &S::project), req<Str>("parent", &S::parent), req<Str>("path", &S::path),
        dflt<ListOf<Str>>("tabs", &S::tabs));
COMMAND(SetTabRole, req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("role", &S::role));
COMMAND(RenameCut, req<Str>("project", &S::project), req<Str>("id", &S::id), req<Str>("name", &S::name));
COMMAND(ReorderDrafts, req<Str>("project", &S::project), req<ListOf<Str>>("order", &S::order));
COMMAND(CheckpointWork, req<Str>("project", &S::project), req<Str>("manuscript", &S::manuscript),
        dflt<Bool>("cut", &S::cut), opt<Str>("name", &S::name));
COMMAND(WorkChain, req<Str>("project", &S::project), req<Str>("manuscript", &S::manuscript));
COMMAND(CutDraft, req<Str>("project", &S::project), req<Str>("id", &S::id), req<Str>("name", &S::name),
        req<Str>("manuscript", &S::manuscript));
COMMAND(PutBlob, req<Str>("project", &S::project), req<Str>("base64", &S::base64));
COMMAND(NewTab, req<Str>("project", &S::project), req<Str>("name", &S::name), req<Str>("kind", &S::kind),
        req<Str>("role", &S::role));
COMMAND(DeleteTab, req<Str>("project", &S::project), req<Str>("tab", &S::tab));
COMMAND(PagesCut, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Paras>("paragraphs", &S::paragraphs), req<Usize>("pages", &S::pages),
        opt<Str>("typeset", &S::typeset), opt<Str>("author", &S::author), opt<Str>("id", &S::id));
COMMAND(Darlings, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        opt<Usize>("min_words", &S::min_words));
COMMAND(Typesets, req<Str>("project", &S::project));
COMMAND(SaveTypeset, req<Str>("project", &S::project), req<Rec<typesets::Typeset>>("typeset", &S::typeset));
COMMAND(DeleteTypeset, req<Str>("project", &S::project), req<Str>("id", &S::id));
COMMAND(SaveWorking, req<Str>("project", &S::project), req<WorkingCopyKind>("copy", &S::copy));
COMMAND(Working, req<Str>("project", &S::project));
COMMAND(ClearWorking, req<Str>("project", &S::project), req<U64>("upto_ms", &S::upto_ms));
COMMAND(ExportSelection, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Paras>("paragraphs", &S::paragraphs), req<Str>("format", &S::format), req<Str>("out", &S::out),
        opt<Str>("id", &S::id), dflt<Bool>("manuscript_format", &S::manuscript_format),
        opt<Str>("typeset", &S::typeset), dflt<Bool>("dry_run", &S::dry_run), opt<Str>("author", &S::author));
COMMAND(Comments, req<Str>("project", &S::project), opt<Str>("tab", &S::tab), opt<Str>("id", &S::id));
COMMAND(Presentation, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        opt<Paras>("paragraphs", &S::paragraphs), opt<Str>("id", &S::id));
COMMAND(SetParagraphPresentation, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Str>("para_text", &S::para_text), opt<Usize>("para", &S::para), opt<AlignKind>("align", &S::align),
        opt<Str>("face", &S::face), dflt<Bool>("clear", &S::clear));
COMMAND(Canonical, req<Paras>("paragraphs", &S::paragraphs));
COMMAND(SetFrontMatter, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<ListOf<Rec<ParaRef>>>("paragraphs", &S::paragraphs), req<Bool>("front", &S::front));
COMMAND(Fixture, req<Str>("project", &S::project));
COMMAND(Spelling, req<Str>("project", &S::project), req<ListOf<Str>>("paragraphs", &S::paragraphs));
COMMAND(Suggestions, req<Str>("word", &S::word), dflt<Usize>("most", &S::most));
COMMAND(LearnWord, req<Str>("project", &S::project), req<Str>("word", &S::word));
COMMAND(ForgetWord, req<Str>("project", &S::project), req<Str>("word", &S::word));
COMMAND(WordProgress, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<ListOf<Str>>("paragraphs", &S::paragraphs), req<U64>("today_start_ms", &S::today_start_ms));
COMMAND(SetGoal, req<Str>("project", &S::project), opt<Rec<goals::Goal>>("goal", &S::goal));
COMMAND(About);
COMMAND(SendReport, req<Str>("report", &S::report), dflt<Str>("reply", &S::reply));
COMMAND(BugReport, opt<Str>("project", &S::project));
COMMAND(Sources, req<Str>("project", &S::project));
COMMAND(ImportSources, req<Str>("project", &S::project), req<Str>("text", &S::text));
COMMAND(RemoveSource, req<Str>("project", &S::project), req<Str>("key", &S::key));
COMMAND(CitationStyles);
COMMAND(Habits, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<ListOf<Str>>("paragraphs", &S::paragraphs));
COMMAND(SetHabit, req<Str>("project", &S::project), req<Str>("key", &S::key), opt<Str>("why", &S::why));
COMMAND(KeepHabitWord, req<Str>("project", &S::project), req<Str>("word", &S::word), req<Bool>("keep", &S::keep));
COMMAND(SetHabitLists, req<Str>("project", &S::project), req<ListOf<Rec<habits::List>>>("lists", &S::lists));
COMMAND(Projects);
COMMAND(NewProject, req<Str>("name", &S::name));
COMMAND(RenameProject, req<Str>("project", &S::project), req<Str>("name", &S::name));
COMMAND(SetProjectArchived, req<Str>("project", &S::project), req<Bool>("archived", &S::archived));
COMMAND(SetProjectAuthor, req<Str>("project", &S::project), req<Str>("author", &S::author));
COMMAND(DeleteProject, req<Str>("project", &S::project));
COMMAND(CheckProject, req<Str>("path", &S::path));
COMMAND(Fonts);
COMMAND(ExportTypst, req<Str>("project", &S::project), req<Str>("manuscript", &S::manuscript),
        req<Str>("out", &S::out), opt<Str>("id", &S::id));
COMMAND(ExportLatex, req<Str>("project", &S::project), req<Str>("tab", &S::tab, "manuscript"),
        req<Str>("out", &S::out), opt<Str>("id", &S::id));
COMMAND(ExportDocx, req<Str>("project", &S::project), req<Str>("tab", &S::tab, "manuscript"),
        req<Str>("out", &S::out), opt<Str>("id", &S::id));
COMMAND(ExportHtml, req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("out", &S::out),
        opt<Str>("id", &S::id));
COMMAND(ExportEpub, req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("out", &S::out),
        opt<Str>("id", &S::id));
COMMAND(RenameTab, req<Str>("project", &S::project), req<Str>("from", &S::from), req<Str>("to", &S::to));
COMMAND(AddComment, req<Str>("project", &S::project), req<Str>("tab", &S::tab),
        req<Str>("para_text", &S::para_text), opt<Str>("quote", &S::quote), req<Str>("author", &S::author),
        req<Str>("text", &S::text), opt<Usize>("para", &S::para));
COMMAND(ReplyComment, req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("id", &S::id),
        req<Str>("author", &S::author), req<Str>("text", &S::text));
COMMAND(ResolveComment, req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("id", &S::id),
        req<Bool>("resolved", &S::resolved));
COMMAND(Diff, req<Str>("project", &S::project), req<Str>("from", &S::from), opt<Str>("to", &S::to),
        opt<Paras>("working", &S::working), opt<Str>("tab", &S::tab), opt<Usize>("section", &S::section),
        dflt<Bool>("all_words", &S::all_words));
COMMAND(ReclassifyTab, req<Str>("project", &S::project), req<Str>("tab", &S::tab), req<Str>("kind", &S::kind));
COMMAND(Index, req<Str>("project", &S::project));
COMMAND(Search, req<Str>("project", &S::project), req<Str>("query", &S::query), dflt<Usize>("limit", &S::limit));
COMMAND(Certificate, req<Str>("project", &S::project), req<Str>("id", &S::id), req<Str>("out", &S::out),
        opt<Str>("manuscript", &S::manuscript));
COMMAND(Anchor, req<Str>("project", &S::project), req<Str>("id", &S::id), opt<Str>("tab", &S::tab));
COMMAND(Upgrade, req<Str>("project", &S::project), opt<U64>("min_age_secs", &S::min_age_secs),
        opt<Bool>("allow_custom_calendars", &S::allow_custom_calendars));
COMMAND(Parts, req<Str>("project", &S::project), req<Str>("id", &S::id), opt<Str>("tab", &S::tab),
        opt<Usize>("level", &S::level));
COMMAND(VerifyCertificate, req<Str>("path", &S::path));
COMMAND(Boards, req<Str>("project", &S::project));
COMMAND(NewBoard, req<Str>("project", &S::project), req<Str>("name", &S::name));
COMMAND(NewCard, req<Str>("project", &S::project), req<Str>("board", &S::board), dflt<Str>("title", &S::title),
        req<Blocks>("blocks", &S::blocks), dflt<U32>("width", &S::width));
COMMAND(StartBlank, req<Str>("project", &S::project), req<Str>("name", &S::name));
COMMAND(EditCard, req<Str>("project", &S::project), req<Str>("card", &S::card), dflt<Str>("title", &S::title),
        req<Blocks>("blocks", &S::blocks));
COMMAND(FitCards, req<Str>("project", &S::project), req<Str>("board", &S::board),
        req<ListOf<SizeTripleKind>>("sizes", &S::sizes));
COMMAND(PlaceCard, req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card),
        dflt<U32>("width", &S::width));
COMMAND(MoveCard, req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card),
        req<U32>("col", &S::col), req<U32>("row", &S::row), dflt<U32>("width", &S::width),
        dflt<DirectionKind>("dir", &S::dir));
COMMAND(SwapCards, req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("a", &S::a),
        req<Str>("b", &S::b), dflt<U32>("width", &S::width));
COMMAND(RestoreBoard, req<Str>("project", &S::project), req<Str>("board", &S::board),
        req<ListOf<Rec<cards::Spot>>>("spots", &S::spots));
COMMAND(ResizeCard, req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card),
        req<U32>("cols", &S::cols), req<U32>("rows", &S::rows), dflt<Bool>("by_author", &S::by_author));
COMMAND(DeleteCard, req<Str>("project", &S::project), req<Str>("card", &S::card));
COMMAND(Folders, dflt<Str>("path", &S::path));
COMMAND(RestoreCard, req<Str>("project", &S::project), req<Str>("card", &S::card), dflt<U32>("width", &S::width));
COMMAND(UnplaceCard, req<Str>("project", &S::project), req<Str>("board", &S::board), req<Str>("card", &S::card));
// clang-format on

#undef COMMAND

}  // namespace kestle::request::read
