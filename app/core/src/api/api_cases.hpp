#pragma once
// The case of each command that has one: an overload of run per request variant, defined in
// the api_<group>.cpp of its kind. Each case reads only its own variant's fields.
#include <nlohmann/json.hpp>

#include "api/api.hpp"
#include "protocol/request.hpp"

namespace kestle::api::cases {

// Canonical text and comparison (api_compare.cpp).
nlohmann::json run(request::Canonical&& r);
// The equal tabs' sections and summaries come as compact nodes in a reply to be sent.
nlohmann::json run(request::Diff&& r, ReplyUse use = ReplyUse::inspected);

// Projects (api_projects.cpp).
nlohmann::json run(request::Projects&& r);
nlohmann::json run(request::NewProject&& r);
nlohmann::json run(request::RenameProject&& r);
nlohmann::json run(request::SetProjectArchived&& r);
nlohmann::json run(request::SetProjectAuthor&& r);
nlohmann::json run(request::DeleteProject&& r);
nlohmann::json run(request::CheckProject&& r);

// The working copy (api_working.cpp).
nlohmann::json run(request::SaveWorking&& r);
nlohmann::json run(request::Working&& r);
nlohmann::json run(request::ClearWorking&& r);

// Build information and problem reports (api_report.cpp).
nlohmann::json run(request::About&& r);
nlohmann::json run(request::SendReport&& r);
nlohmann::json run(request::BugReport&& r);

// Stored images, staged files and folder listings (api_files.cpp).
nlohmann::json run(request::Blob&& r);
nlohmann::json run(request::PutBlob&& r);
nlohmann::json run(request::Stage&& r);
nlohmann::json run(request::Folders&& r);

// Drafts, work chains and the blank start (api_drafts.cpp).
nlohmann::json run(request::RenameCut&& r);
nlohmann::json run(request::CutDraft&& r);
nlohmann::json run(request::CheckpointWork&& r);
nlohmann::json run(request::WorkChain&& r);
nlohmann::json run(request::StartBlank&& r);

// Surveys, imports and the sample project (api_import.cpp).
nlohmann::json run(request::Survey&& r);
nlohmann::json run(request::AddTabs&& r);
nlohmann::json run(request::ImportWork&& r);
nlohmann::json run(request::ReorderDrafts&& r);
nlohmann::json run(request::Fixture&& r);

// Saved states (api_states.cpp).
nlohmann::json run(request::Log&& r);
nlohmann::json run(request::Restore&& r);
// The saved state's row comes as one compact node in a reply to be sent.
nlohmann::json run(request::Checkpoint&& r, ReplyUse use = ReplyUse::inspected);

// Tabs (api_tabs.cpp).
nlohmann::json run(request::SetTabRole&& r);
nlohmann::json run(request::NewTab&& r);
nlohmann::json run(request::DeleteTab&& r);
nlohmann::json run(request::ReclassifyTab&& r);

// Paragraph presentation and front matter (api_presentation.cpp).
nlohmann::json run(request::Presentation&& r);
nlohmann::json run(request::SetParagraphPresentation&& r);
nlohmann::json run(request::SetFrontMatter&& r);

// Saved-state verification, timestamps, parts proofs and certificate folders (api_proofs.cpp).
nlohmann::json run(request::Verify&& r);
nlohmann::json run(request::Parts&& r);
nlohmann::json run(request::Anchor&& r);
nlohmann::json run(request::Upgrade&& r);
nlohmann::json run(request::Certificate&& r);
nlohmann::json run(request::VerifyCertificate&& r);

// Typesets, fonts, spelling and exports (api_export.cpp).
nlohmann::json run(request::Typesets&& r);
nlohmann::json run(request::SaveTypeset&& r);
nlohmann::json run(request::DeleteTypeset&& r);
nlohmann::json run(request::Fonts&& r);
nlohmann::json run(request::ExportDocx&& r);
nlohmann::json run(request::ExportLatex&& r);
nlohmann::json run(request::ExportTypst&& r);
// The export of a selection and the pages cut (api_selection.cpp).
nlohmann::json run(request::ExportSelection&& r);
nlohmann::json run(request::PagesCut&& r);

// HTML and EPUB exports of a saved tab (api_html.cpp).
nlohmann::json run(request::ExportHtml&& r);
nlohmann::json run(request::ExportEpub&& r);

// Spelling and the project's word list (api_spelling.cpp).
nlohmann::json run(request::Spelling&& r);
nlohmann::json run(request::Suggestions&& r);
nlohmann::json run(request::LearnWord&& r);
nlohmann::json run(request::ForgetWord&& r);

// Comments, boards and cards (api_notes.cpp).
nlohmann::json run(request::Comments&& r);
nlohmann::json run(request::AddComment&& r);
nlohmann::json run(request::ReplyComment&& r);
nlohmann::json run(request::ResolveComment&& r);
nlohmann::json run(request::RenameTab&& r);
nlohmann::json run(request::Boards&& r);
nlohmann::json run(request::NewBoard&& r);
nlohmann::json run(request::NewCard&& r);
nlohmann::json run(request::EditCard&& r);
nlohmann::json run(request::FitCards&& r);
nlohmann::json run(request::PlaceCard&& r);
nlohmann::json run(request::MoveCard&& r);
nlohmann::json run(request::SwapCards&& r);
nlohmann::json run(request::RestoreBoard&& r);
nlohmann::json run(request::ResizeCard&& r);
nlohmann::json run(request::DeleteCard&& r);
nlohmann::json run(request::RestoreCard&& r);
nlohmann::json run(request::UnplaceCard&& r);

// Sources and citations (api_sources.cpp).
nlohmann::json run(request::Sources&& r);
nlohmann::json run(request::CitationStyles&& r);
nlohmann::json run(request::ImportSources&& r);
nlohmann::json run(request::RemoveSource&& r);

// The search index (api_search.cpp).
nlohmann::json run(request::Index&& r);
nlohmann::json run(request::Search&& r);

// Word goals, darlings and writing habits (api_writing.cpp).
nlohmann::json run(request::WordProgress&& r);
nlohmann::json run(request::SetGoal&& r);
nlohmann::json run(request::Darlings&& r);
nlohmann::json run(request::Habits&& r);
nlohmann::json run(request::SetHabit&& r);
nlohmann::json run(request::KeepHabitWord&& r);
nlohmann::json run(request::SetHabitLists&& r);

}  // namespace kestle::api::cases
