#!/usr/bin/env python3
"""Builds the small font files the font tests read: name IDs 1 and 16, fsType bits, format-4,
format-12 and Macintosh-only cmaps, collections of 128 and 129 faces, a ".TTF" name and a name
that is not valid UTF-16. Usage: make_fonts.py USER_DIR SYSTEM_DIR"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.ttLib import TTCollection, TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables._n_a_m_e import NameRecord


def build(family, typographic=None, fs_type=0, chars=range(0x20, 0x7F), os2=True):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "a"])
    fb.setupCharacterMap({c: "a" for c in chars})
    fb.setupGlyf({".notdef": _empty(), "a": _empty()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "a": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    names = {"familyName": family, "styleName": "Regular"}
    if typographic:
        names["typographicFamily"] = typographic
    fb.setupNameTable(names)
    if os2:
        fb.setupOS2(fsType=fs_type)
    fb.setupPost()
    return fb.font


def _empty():
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    return TTGlyphPen(None).glyph()


def only_cmap(font, fmt, platform, encoding, chars):
    table = newTable("cmap")
    table.tableVersion = 0
    sub = CmapSubtable.newSubtable(fmt)
    sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
    sub.cmap = {c: "a" for c in chars}
    table.tables = [sub]
    font["cmap"] = table


def save(font, folder, name):
    font.save(os.path.join(folder, name))


def main(user, system):
    # Name ID 16 wins over 1, whichever comes first; Latin from a format-4 cmap.
    save(build("Alpha Sans", typographic="Alpha", chars=list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))),
         user, "alpha-regular.ttf")
    # The same family in the system folder, restricted: the family is the user's and restricted.
    save(build("Alpha Sans", typographic="Alpha", fs_type=0x0002), system, "alpha-bold.ttf")
    # Editable first, installable second: editable stays.
    save(build("Editable", fs_type=0x0008), system, "editable-1.ttf")
    save(build("Editable", fs_type=0x0000), system, "editable-2.ttf")
    # No OS/2 table first (unknown), then installable: installable replaces unknown.
    save(build("Bare", os2=False), system, "bare-1.ttf")
    save(build("Bare", fs_type=0), system, "bare-2.ttf")
    save(build("Bitmap Only", fs_type=0x0200), system, "bitmap.ttf")
    save(build("Both Bits", fs_type=0x0006), system, "bothbits.ttf")
    save(build("Preview", fs_type=0x0004), system, "preview.ttf")
    # Greek and CJK through a format-12 cmap only.
    greek_cjk = build("Greek Han")
    only_cmap(greek_cjk, 12, 3, 10, list(range(0x370, 0x400)) + list(range(0x4E00, 0x4E80)) + [0x20000])
    save(greek_cjk, system, "greekhan.ttf")
    # A Macintosh-only cmap covers nothing.
    mac = build("Mac Only")
    only_cmap(mac, 4, 1, 0, range(0x20, 0x7F))
    save(mac, system, "maconly.ttf")
    # Names that differ only in case; an upper-case extension; a woff that is not read.
    save(build("alpha"), system, "lower.TTF")
    save(build("Not Read"), system, "ignored.woff")
    # Spaces around a name are trimmed; a name of spaces only is skipped.
    save(build("  Spaced  "), system, "spaced.ttf")
    save(build("   "), system, "blank.ttf")
    # A name that is not valid UTF-16 drops the face, even with another good record.
    bad = build("Broken")
    rec = NameRecord()
    rec.nameID, rec.platformID, rec.platEncID, rec.langID = 16, 3, 1, 0x409
    rec.string = b"\xd8\x00\x00A"
    bad["name"].names.append(rec)
    save(bad, system, "broken.ttf")
    # Collections: 128 faces are read, 129 are not.
    for count, family in ((128, "Many"), (129, "Too Many")):
        coll = TTCollection()
        coll.fonts = [build(family) for _ in range(count)]
        coll.save(os.path.join(system, "%s.ttc" % family.lower().replace(" ", "")))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
