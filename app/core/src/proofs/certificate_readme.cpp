// "README.txt" of a certificate folder: a plain page for a stranger, laid out in fixed columns.
#include <set>
#include <variant>

#include "base/util_json.hpp"
#include "proofs/certificate.hpp"

namespace kestle::certificate {

namespace {

// Renders the README.txt page of a certificate folder from a Certificate and the attestations read
// out of its proofs. readme_text first gathers Bitcoin block heights and distinct pending calendar
// addresses. It then writes fixed sections in order through a Page, which appends to one string
// and wraps prose greedily to the column constants here. Which paragraphs, steps and file lines
// appear depends on whether there are proofs, a timestamped state, an asserted date or an import
// flag. utc_date turns the author's millisecond clock into a readable UTC stamp, and all widths
// are counted in characters rather than bytes.
constexpr std::size_t kWidth = 76;
constexpr std::size_t kStepWidth = 72;
// Wrap width for an item before the marker's own length is subtracted; see item.
constexpr std::size_t kItemWidth = 75;
// Width of the name column in file_line; descriptions start two spaces past it, at column 30.
constexpr std::size_t kNameColumn = 26;

// Characters (Unicode scalar values) of UTF-8 text.
std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each scalar value
  // counts once: "é" is the two bytes C3 A9 and counts 1, and an em dash is three bytes and also
  // counts 1.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
  return n;
}

// A text safe to stand on a line of its own: control characters and quotes escaped as message
// texts escape names, without the surrounding quotes.
std::string escaped(std::string_view s) {
  const std::string q = util::json::quoted_for_message(s);
  return q.substr(1, q.size() - 2);
}

// Accumulates the page as one string; every method appends and none rewrites earlier text, so
// sections come out in exactly the order readme_text calls them.
class Page {
 public:
  // Callable only on an rvalue, so the text is moved out rather than copied and the Page is spent
  // afterwards, as in std::move(page).take().
  std::string take() && { return std::move(out_); }

  void blank() { out_ += '\n'; }

  void heading(std::string_view text) {
    // Every heading but the first is preceded by two newlines; since the previous block already
    // ends in one, that leaves two blank lines between sections.
    if (!out_.empty()) out_ += "\n\n";
    out_ += text;
    out_ += '\n';
    // The underline matches the heading's character count, not its byte count, so a heading
    // holding multibyte characters is not over-underlined.
    out_.append(chars(text), '=');
    out_ += "\n\n";
  }

  void paragraph(std::string_view text, std::size_t width = kWidth, std::string_view indent = "") {
    // Width excludes the indent, which is prepended to each wrapped line; text that is empty or
    // only whitespace produces no lines at all.
    for (const std::string& line : wrap(text, width)) {
      out_ += indent;
      out_ += line;
      out_ += '\n';
    }
  }
  // Four spaces plus kStepWidth gives 76 columns, the same as a plain paragraph at kWidth.
  void step(std::string_view text) { paragraph(text, kStepWidth, "    "); }

  void item(std::string_view marker, std::string_view text) {
    const std::size_t m = chars(marker);
    bool first = true;
    // The first line carries two spaces, the marker and a space, m + 3 columns in all; later lines
    // are padded by the same m + 3 so the text hangs under itself. With marker "1." (m = 2) text
    // wraps at 73 characters and continuation lines start after five spaces. Empty text prints
    // nothing, not even the marker.
    for (const std::string& line : wrap(text, kItemWidth - m)) {
      if (first) {
        out_ += "  ";
        out_ += marker;
        out_ += ' ';
      } else {
        out_.append(m + 3, ' ');
      }
      out_ += line;
      out_ += '\n';
      first = false;
    }
  }

  // Prints a name and a one-line description aligned at column 30. Example: "manuscript.txt" is 14
  // characters, so 2 + 14 + (26 − 14 + 2) puts the description at column 30. A name longer than 26
  // characters keeps its own line and the description moves to the next, indented by kNameColumn +
  // 4 = 30 spaces, so it still starts at column 30. Descriptions are never wrapped.
  void file_line(std::string_view name, std::string_view description) {
    out_ += "  ";
    out_ += name;
    const std::size_t n = chars(name);
    if (n <= kNameColumn) {
      out_.append(kNameColumn - n + 2, ' ');
    } else {
      out_ += '\n';
      out_.append(kNameColumn + 4, ' ');
    }
    out_ += description;
    out_ += '\n';
  }

  // Unlike paragraph, these never wrap, so a hash or shell command stays on one line and can be
  // copied whole; indented prefixes four spaces and command six.
  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }
  void indented(std::string_view text) { line("    " + std::string(text)); }
  void command(std::string_view text) { line("      " + std::string(text)); }

 private:
  // Greedy word wrap: a word joins the current line unless that line is non-empty and a space plus
  // the word would exceed width, measured in characters. Runs of whitespace, newlines included,
  // collapse to single spaces. A word longer than width is never split and sits alone on an
  // overlong line. Example at width 10: "aaaa bbbb cc" gives "aaaa bbbb" (9) and then "cc",
  // because 9 + 1 + 2 = 12 > 10.
  static std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t length = 0;
    for (std::string_view word : util::split_whitespace(text)) {
      const std::size_t w = chars(word);
      if (!current.empty() && length + 1 + w > width) {
        lines.push_back(std::move(current));
        // Cleared after the move because a moved-from string is only valid, with unspecified
        // contents.
        current.clear();
        length = 0;
      }
      if (!current.empty()) {
        current += ' ';
        ++length;
      }
      current += word;
      length += w;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
  }

  std::string out_;
};

// Zero-pads to two digits for dates and times: 7 gives "07", 42 stays "42".
std::string two(std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// Formats milliseconds since the Unix epoch as "YYYY-MM-DD HH:MM:SS UTC", dropping the
// milliseconds. The input is unsigned, so only instants from 1970 on occur, z is never negative,
// and the truncating divisions below behave as floor divisions.
std::string utc_date(std::uint64_t ms) {
  const std::uint64_t secs = ms / 1000;
  const std::uint64_t day_secs = secs % 86400;
  // Days to a civil date (proleptic Gregorian), in eras of 400 years from 0000-03-01.
  const std::int64_t z = static_cast<std::int64_t>(secs / 86400) + 719468;
  // Adding 719468 moves day 0 from 1970-01-01 to 0000-03-01, and an era is 400 years of 146097
  // days. For ms = 0: z = 719468, era = 4, doe = 135080.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Year of era from day of era, correcting for leap days that come every 4 years, are skipped
  // every 100 and return every 400; for doe = 135080 this is (135080 − 92 + 3 − 0) / 365 = 369.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day of year counted from 1 March, so any leap day is the year's last: 135080 − (134685 + 92 −
  // 3) = 306.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index from March (0) to February (11), using the 153-day cycle of five months; doy 306
  // gives 1532 / 153 = 10, which is January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // Months 1 and 2 belong to the next civil year because the computed year starts in March: 369 +
  // 4·400 + 1 = 1970, so ms = 0 renders as 1970-01-01 00:00:00 UTC.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string y = std::to_string(year);
  // Years below 1000 are left-padded to four digits so the stamp keeps a fixed width.
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  return y + "-" + two(static_cast<std::uint64_t>(month)) + "-" + two(static_cast<std::uint64_t>(day)) + " " +
         two(day_secs / 3600) + ":" + two(day_secs / 60 % 60) + ":" + two(day_secs % 60) + " UTC";
}

std::string readme_text(const Certificate& c, std::span<const std::vector<ots::Attestation>> attestations) {
  const std::size_t proofs = c.proofs.size();
  const bool any = proofs > 0;
  const bool stated_state = c.timestamped.has_value();
  const bool dated = c.asserted_date.has_value();
  const bool imported = c.imported;
  // When a timestamped state exists the proofs commit to that state file rather than to the
  // manuscript, so step 4 compares against the state's name and hash; otherwise it uses the
  // manuscript's.
  const std::string& target = stated_state ? c.timestamped->file : c.manuscript.file;
  const std::string& target_hash = stated_state ? c.timestamped->sha256 : c.manuscript.sha256;

  std::vector<std::uint64_t> heights;
  std::vector<std::string> calendars;
  std::set<std::string> seen;
  // Block heights are kept in the order found and not de-duplicated, so two proofs anchored in the
  // same block list it twice.
  for (const auto& list : attestations) {
    for (const ots::Attestation& a : list) {
      if (const auto* b = std::get_if<ots::Bitcoin>(&a)) heights.push_back(b->height);
    }
  }
  for (const auto& list : attestations) {
    for (const ots::Attestation& a : list) {
      const auto* p = std::get_if<ots::Pending>(&a);
      // Pending calendar addresses are de-duplicated on the raw address through seen, keep
      // first-seen order, and are escaped only for display.
      if (p && seen.insert(p->uri).second) calendars.push_back(escaped(p->uri));
    }
  }

  Page page;
  page.heading("WHAT THIS FOLDER IS");
  // Without proofs the page promises only a hash check and names one program; with proofs it adds
  // the OpenTimestamps client.
  if (!any) {
    page.paragraph(
        "Someone has given you this folder as a record of a piece of writing. This page tells you what it does "
        "and does not establish, and how to check the part that can be checked. It needs one program: a SHA-256 "
        "utility that already ships with your operating system.");
  } else {
    page.paragraph(
        "Someone has given you this folder as evidence that a piece of writing existed by a certain time. This "
        "page tells you how to check that for yourself. It takes about five minutes and uses two programs: a "
        "SHA-256 utility that already ships with your operating system, and the reference OpenTimestamps client, "
        "which is maintained by people unconnected to the software that produced this folder.");
  }
  page.blank();
  page.paragraph(
      "Nothing here asks you to install the software that produced this folder, or to take its word for "
      "anything. If you find a step below that cannot be completed with the programs named, this folder has "
      "failed at its one job and you should say so.");

  page.heading("WHAT IS CLAIMED");
  page.item("1.", "The file manuscript.txt is, byte for byte, the text that was recorded.");
  page.blank();
  if (!any) {
    page.paragraph(
        "That is the whole claim, and it is a small one. THERE IS NO TIMESTAMP IN THIS FOLDER. Nothing here "
        "establishes when this text existed, or that it existed before today. If you were told otherwise, the "
        "folder does not support it — ask for one that carries a proof.");
  } else {
    page.item("2.",
              "That text existed no later than the time the timestamp proof resolves to. Step 4 below is what "
              "tells you that time. It comes from the Bitcoin blockchain, not from anyone's assurance and not "
              "from this page.");
    page.blank();
    page.paragraph("That is the whole claim. There is no third item.");
    // Proofs are present but none carries a Bitcoin attestation, so every one is still pending and
    // item 2 is flagged as not yet established.
    if (heights.empty()) {
      page.blank();
      page.paragraph(
          "AND AS THINGS STAND, ITEM 2 IS NOT YET ESTABLISHED. No proof in this folder has reached Bitcoin. Each "
          "is an undertaking by a named calendar operator to put this digest into a Bitcoin transaction, which "
          "normally happens within hours and had not when this folder was made. Until one of them confirms there "
          "is no provable date here, only a promise of one — step 4 shows you how to tell which you are looking "
          "at, and it is not a distinction anyone should take on trust.");
    }
  }

  page.heading("WHAT IS NOT CLAIMED");
  page.paragraph(
      "Read this as carefully as the rest. None of it is boilerplate. Each line is here because this folder "
      "could otherwise be read as saying it.");
  const char* nots[] = {
      "NOT that any particular person wrote this. Nothing in this folder is signed. There is no key, no name and "
      "no identity of any kind — not the author's, not anyone's. Two people holding the same text would produce "
      "identical folders, and the only thing separating them would be which was timestamped first. Signing is a "
      "planned capability that does not exist yet; when it does, a certificate will also say under this key. "
      "This one does not, and it says so here rather than leaving you to notice.",
      "NOT that a human wrote it. A record that some text existed at a time is consistent with a person having "
      "written it, and equally consistent with text produced elsewhere and saved here. It raises the cost of a "
      "false claim. It does not settle one, and no arrangement of hashes can.",
      "NOT that this is the whole work, the first version, or the last. This folder describes one text at one "
      "moment. It says nothing about what came before it or after it, and it is not evidence that anything else "
      "does or does not exist.",
      ("NOT anything about a date earlier than the proof. Nothing can be timestamped backwards. A timestamp is an "
       "upper bound — this existed no later than X — and never a lower one."),
  };
  // Each of these four disclaimers is printed on every page, each as a starred item preceded by a
  // blank line.
  for (const char* text : nots) {
    page.blank();
    page.item("*", text);
  }
  // The asserted-date disclaimer appears under the same condition that later adds the paragraph
  // about the asserted date.
  if (dated || imported) {
    page.blank();
    page.item("*",
              "NOT the asserted date recorded below. The author states a date for this draft. It is written down "
              "and it is not evidence. Treat it exactly as you would treat the same sentence in an email.");
  }

  page.heading("WHAT IS IN THIS FOLDER");
  page.file_line("manuscript.txt", "the text being certified, as it was recorded");
  if (stated_state) page.file_line("timestamped-state.txt", "the exact bytes the proof commits to (see below)");
  // A single proof is listed under its own file name; several are summarised as one proof/ entry
  // with their count rather than one line each.
  if (proofs == 1) {
    page.file_line(c.proofs[0].file, "a timestamp proof, exactly as issued");
  } else if (proofs > 1) {
    page.file_line("proof/", std::to_string(proofs) + " timestamp proofs, exactly as issued");
  }
  page.file_line("certificate.json", "the same claims in machine-readable form");
  page.file_line("README.txt", "this page");
  page.file_line("SHA256SUMS", "a hash of every file above, for step 1");
  page.blank();
  page.paragraph(
      "manuscript.txt is plain text in exactly the form the hash was taken over. Its marks are the recorded form "
      "of the author's structure: a line beginning with # is a heading, a word between single asterisks is "
      "italic and one between double asterisks bold, and a line holding a single form feed is a page break. "
      "They were hashed with the words, so do not remove them, and do not re-save the file (see the caution "
      "under step 2).");
  if (stated_state) {
    page.blank();
    page.paragraph(
        "About timestamped-state.txt. The proof commits to a digest over every piece of text recorded in that "
        "state, joined together, because that is what was submitted to the calendar. Without this file you could "
        "not get from the text to the number inside the proof. manuscript.txt is a slice of it, and step 3b "
        "confirms that it is.");
    page.blank();
    // The offset is zero-based, as stored in the certificate; step 3b converts it for tail.
    page.paragraph("The manuscript begins at byte " + std::to_string(c.timestamped->manuscript_offset) +
                   " of that file and runs for " + std::to_string(c.manuscript.bytes) + " bytes.");
  }

  page.heading("HOW TO CHECK IT");
  page.paragraph(
      "Commands are given for GNU coreutils first and macOS second. Either is fine; they compute the same "
      "number.");
  page.blank();
  page.line("STEP 1 — confirm nothing was damaged in transit");
  page.blank();
  page.indented("cd into this folder, then:");
  page.blank();
  page.command("sha256sum -c SHA256SUMS");
  page.command("shasum -a 256 -c SHA256SUMS      # macOS");
  page.blank();
  page.step(
      "Every line should end in OK. A failure usually means the folder travelled as loose attachments and "
      "something on the way rewrote a text file; ask for it again as a zip. Such a failure is not, on its own, "
      "evidence of anything else.");
  page.blank();
  page.line("STEP 2 — read the text");
  page.blank();
  page.step(
      "Open manuscript.txt in any text editor and read it. This is the step people skip, and it is the only one "
      "that tells you what is actually being claimed to exist.");
  page.blank();
  page.step(
      "CAUTION: do not save the file. An editor that adds a trailing newline or converts line endings changes "
      "the hash, and a changed hash looks exactly like tampering. If you did save it, get a fresh copy before "
      "step 3.");
  page.blank();
  page.line("STEP 3 — confirm the text is the text that was recorded");
  page.blank();
  page.command("sha256sum manuscript.txt");
  page.command("shasum -a 256 manuscript.txt     # macOS");
  page.blank();
  page.indented("You should get exactly:");
  page.blank();
  page.command(c.manuscript.sha256);
  page.blank();
  page.step(
      "If it differs, the text you were given is not the text that was recorded. It does not matter how small "
      "the difference is — one changed character produces a completely unrelated number.");
  if (stated_state) {
    // tail -c +N counts from 1, so the zero-based offset is shifted by one: offset 0 gives tail -c
    // +1, the whole file, and offset 120 starts at the 121st byte. The trailing " | " lets each
    // hasher be appended to form a complete pipeline.
    const std::string slice = "tail -c +" + std::to_string(c.timestamped->manuscript_offset + 1) + " " +
                              c.timestamped->file + " | head -c " + std::to_string(c.manuscript.bytes) + " | ";
    page.blank();
    page.line("STEP 3b — confirm the manuscript sits inside the timestamped bytes");
    page.blank();
    page.command(slice + "sha256sum");
    page.command(slice + "shasum -a 256");
    page.blank();
    page.step(
        "That cuts the manuscript out of the larger file and hashes the slice. It must give the same number as "
        "step 3. If it does, the text you read is genuinely part of what was timestamped, and not something "
        "placed beside it.");
    page.blank();
    page.indented("Then hash the whole file, which is what the proof commits to:");
    page.blank();
    page.command("sha256sum " + c.timestamped->file);
    page.blank();
    page.indented("You should get exactly:");
    page.blank();
    page.command(c.timestamped->sha256);
  }
  // Step 4 is written only when there are proofs; without them the checking section ends after
  // step 3, or 3b.
  if (any) {
    page.blank();
    page.line("STEP 4 — read the proof, and check it against Bitcoin");
    page.blank();
    page.step("Install the reference client if you do not have it. It is not ours:");
    page.blank();
    page.command("pip install opentimestamps-client");
    page.blank();
    page.indented("Then, for each proof file:");
    page.blank();
    for (const ProofClaim& p : c.proofs) page.command("ots info " + p.file);
    page.blank();
    page.step("The line reading \"File sha256 hash\" must equal the number you computed for " + target + ":");
    page.blank();
    page.command(target_hash);
    page.blank();
    page.step("If it does not, the proof belongs to a different document and proves nothing about this one.");
    page.blank();
    page.step(
        "When you verify, name the file the proof is about with -f. Otherwise the client guesses a file name from "
        "the proof's own name and reports that it cannot open it, which looks like a broken folder and is not "
        "one.");
    page.blank();
    // Each verify command names target with -f, so the client hashes the file the proofs commit
    // to.
    for (const ProofClaim& p : c.proofs) page.command("ots verify -f " + target + " " + p.file);
    page.blank();
    page.step(
        "One proof is enough. There are several because they come from independent operators, so that no single "
        "one of them has to still be running for the timestamp to hold.");
    page.blank();
    page.step("You will get one of two answers and the difference between them is the whole point:");
    page.blank();
    page.item("OK ",
              "\"Success! Bitcoin block N attests existence as of <date>\" — the text existed no later than that "
              "date. This is anchored to Bitcoin. It does not depend on the calendar operator, on the author, or "
              "on anyone else still being around.");
    page.blank();
    page.item("-- ",
              "\"Pending confirmation\" — a named calendar operator has undertaken to include this digest in a "
              "Bitcoin transaction, and that has not happened yet. This is a promise from a third party. It is "
              "meaningfully better than nothing and meaningfully worse than the first answer. It normally "
              "resolves within a few hours; run `ots upgrade` on the file and verify again.");
    page.blank();
    page.step(
        "Any interface that shows you those two states as though they were the same thing is misleading you, "
        "including this one. What the proof files in this folder say right now, read from inside them:");
    page.blank();
    // These lines report what the proof files contain, not a check against the chain; when there
    // are neither heights nor calendars, a single line says so.
    for (std::uint64_t h : heights) {
      page.command("committed to Bitcoin block " + std::to_string(h) + " (unchecked here — step 4 checks it)");
    }
    for (const std::string& cal : calendars) page.command("pending — a promise from " + cal);
    if (heights.empty() && calendars.empty()) page.command("no attestation of either kind is present in the proof yet");
    if (!heights.empty()) {
      page.blank();
      page.step(
          "The block number above was read out of the proof file. Reading a number is not checking it. Only `ots "
          "verify` goes and looks at Bitcoin, and only it can tell you the date.");
    }
  }

  page.heading("THE RECORDED TIME, AND WHY IT IS NOT EVIDENCE");
  page.line("  the author's own clock, when this was recorded:");
  // The raw millisecond value is shown beside the rendered date so a reader can redo the
  // conversion.
  page.command(utc_date(c.asserted_local_time_ms) + "   (" + std::to_string(c.asserted_local_time_ms) +
               " ms since 1970)");
  if (dated) {
    page.blank();
    page.line("  the date the author states for this draft:");
    page.command(*c.asserted_date);
  }
  if (imported) {
    page.blank();
    page.line("  this draft was declared during an import of existing files, not cut");
    page.line("  while working in the tool");
  }
  page.blank();
  page.paragraph(
      "That clock is the author's own machine, written down here precisely so that nothing is hidden. It is not "
      "evidence, and it should not be weighed as any. A clock can be set to any value at all, and the software "
      "that wrote this folder has no way to know whether it was.");
  if (dated || imported) {
    page.blank();
    page.paragraph(
        "The asserted date is in the same position and is weaker still: it is a sentence the author typed. "
        "Nothing can be timestamped backwards, so a date earlier than the proof can be recorded but never "
        "demonstrated. Read it as you would read the same claim in an email.");
  }
  if (any) {
    page.blank();
    page.paragraph(
        "The only time anywhere near this folder that anybody can check is the one `ots verify` gives you in "
        "step 4.");
  }

  page.heading("IF A CHECK DOES NOT PASS");
  page.item("*",
            "Hash differs but the text looks identical — this is almost always a trailing newline, a line-ending "
            "conversion or an editor that saved the file. Get a fresh copy, in an archive rather than as an "
            "attachment.");
  if (any) {
    page.blank();
    page.item("*",
              "ots info shows a different file hash — the proof and the text have been paired wrongly. Ask for the "
              "folder again rather than drawing a conclusion.");
    page.blank();
    page.item("*",
              "Pending for more than a day — run `ots upgrade` on the file. If it stays pending, that calendar may "
              "not have published, which is a fact about the operator and not about the author.");
  }
  page.blank();
  page.paragraph(
      "Most failures are transit problems and not fraud. Ask for the files again, in a form that cannot rewrite "
      "them, before you conclude anything.");

  page.heading("ONE LAST THING");
  page.paragraph(
      "An author who hands you no folder like this has told you nothing, and must not be treated as having said "
      "something. Almost all the writing that has ever existed was made without one.");
  page.blank();
  page.paragraph("Canonical text format: version " + std::to_string(c.canonical_format) + ". Bundle layout: version " +
                 std::to_string(c.certificate) +
                 ". These are stated because a hash is only reproducible against a stated form.");
  // Moves the finished text out; page is not used after this.
  return std::move(page).take();
}

}  // namespace kestle::certificate
