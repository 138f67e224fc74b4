/*
 * Turns plain text into LaTeX source, Typst markup, or the inside of a quoted string, one byte at
 * a time. The two markup escapers share one shape. Runs of spaces, commas and hyphens are consumed
 * whole through run_length, so each run is judged by its length. The HTML pair is layered:
 * escape_css_string hex-escapes what escape_quoted returns.
 */
#include "export/escape.hpp"

#include <cstdio>

// Every character these escapers act on is ASCII, and UTF-8 never uses an ASCII byte inside
// another character, so they walk bytes and copy all others unchanged.
namespace kestle {
namespace {

std::size_t run_length(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] == text[at]) ++end;
  return end - at;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace latex {

void repeat_broken(std::string& out, char c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += "{}";
    out += c;
  }
}

std::string escape(std::string_view text, bool line_start, bool dashes) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool at_start = line_start;
  // A continue still runs the increment, so after the first pass, whether it took one character or
  // a whole run, at_start is false.
  for (std::size_t i = 0; i < text.size(); at_start = false) {
    const char c = text[i];
    if (c == ' ' || c == '-' || c == ',') {
      const std::size_t n = run_length(text, i);
      i += n;
      if (c == ' ') {
        // A lone space stays a space only mid-line. At line start, or in a run, every blank
        // becomes "~", so "a   b" keeps its three blanks as "a~~~b" instead of collapsing.
        if (n == 1 && !at_start) {
          out += ' ';
        } else {
          out.append(n, '~');
        }
      } else if (c == ',' || n == 1) {
        repeat_broken(out, c, n);
      } else if (dashes && !at_start && n == 2) {
        out += "\\textendash{}";
      } else if (dashes && !at_start && n == 3) {
        out += "\\textemdash{}";
      } else {
        repeat_broken(out, c, n);
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\t':
        out += "\\hspace*{2em}";
        break;
      case '"':
        out += "\\textquotedbl{}";
        break;
      case '#':
        out += "\\#";
        break;
      case '$':
        out += "\\$";
        break;
      case '%':
        out += "\\%";
        break;
      case '&':
        out += "\\&";
        break;
      case '\'':
        out += "\\textquotesingle{}";
        break;
      case '<':
        out += "\\textless{}";
        break;
      case '>':
        out += "\\textgreater{}";
        break;
      case '[':
        out += "{[}";
        break;
      case '\\':
        out += "\\textbackslash{}";
        break;
      case '^':
        out += "\\textasciicircum{}";
        break;
      case '_':
        out += "\\_";
        break;
      case '`':
        out += "\\textasciigrave{}";
        break;
      case '{':
        out += "\\{";
        break;
      case '|':
        out += "\\textbar{}";
        break;
      case '}':
        out += "\\}";
        break;
      case '~':
        out += "\\textasciitilde{}";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace latex

namespace typst {

namespace {

bool always_escaped(char c) {
  switch (c) {
    case '#':
    case '$':
    case '*':
    case '<':
    case '>':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '_':
    case '~':
    case '`':
      return true;
    default:
      return false;
  }
}

// A hyphen Typst would read together with the next character.
bool joins_next(char next) { return next == '-' || next == '?' || is_digit(next); }

}  // namespace

std::string escape(std::string_view text, bool line_start, bool dashes) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool at_start = line_start;
  for (std::size_t i = 0; i < text.size(); at_start = false) {
    const char c = text[i];
    const char prev = i > 0 ? text[i - 1] : '\0';
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\t') {
      out += "#h(2em)";
      ++i;
      continue;
    }
    if (c == ' ') {
      const std::size_t n = run_length(text, i);
      i += n;
      // Typst markup collapses blanks, so a run, or a space at line start, goes out as a string
      // literal of the same spaces: three spaces become #"   ".
      if (n == 1 && !at_start) {
        out += ' ';
      } else {
        out += "#\"";
        out.append(n, ' ');
        out += '"';
      }
      continue;
    }
    // A digit run at line start followed by "." would open a numbered list item, so the period is
    // escaped: "12. x" becomes "12\. x".
    if (at_start && is_digit(c)) {
      std::size_t end = i;
      while (end < text.size() && is_digit(text[end])) ++end;
      out.append(text.substr(i, end - i));
      i = end;
      if (i < text.size() && text[i] == '.') {
        out += "\\.";
        ++i;
      }
      continue;
    }
    if (c == '-' && !at_start && dashes) {
      // The whole run at once: what is left of a long run must not read as a shorter dash run.
      const std::size_t n = run_length(text, i);
      if (n == 2 || n == 3) {
        out += n == 2 ? "\u2013" : "\u2014";
        i += n;
        continue;
      }
      // Of four or more hyphens, all but the last get "\-", and the last is escaped only if what
      // follows would join it: "----a" gives "\-\-\--a".
      if (n >= 4) {
        for (std::size_t k = 1; k < n; ++k) out += "\\-";
        i += n;
        if (i < text.size() && joins_next(text[i])) out += '\\';
        out += '-';
        continue;
      }
    }
    bool backslash = always_escaped(c);
    // These rules replace the always_escaped result for their character. "+" and "=" matter only
    // at line start (list item, heading). A "." is escaped beside another "." so "..." is not read
    // as an ellipsis. A "/" is escaped at line start or before "*" or "/".
    if (c == '+' || c == '=') backslash = at_start;
    if (c == '-') backslash = at_start || joins_next(next);
    if (c == '.') backslash = prev == '.' || next == '.';
    if (c == '/') backslash = at_start || next == '*' || next == '/';
    if (backslash) out += '\\';
    out += c;
    ++i;
  }
  return out;
}

}  // namespace typst

namespace html {

std::string escape_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string escape_css_string(std::string_view text) {
  const std::string quoted = escape_quoted(text);
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    const auto u = static_cast<unsigned char>(c);
    // This runs over the already quoted text, so the backslashes added there pass through. The
    // trailing space ends the hex escape, so "<a" becomes "\3c a" and not a longer number.
    if (c == '<' || c == '>' || c == '&' || u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\%x ", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace html
}  // namespace kestle
