#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Reads one package part with Python's XML parser and reports what the C++ tests check.

parts_check.py names FILE   parses FILE; prints the root's expanded name, then every namespace
                            used by an element or attribute, one per line, sorted.
parts_check.py theme FILE   checks the theme's tree; prints "ok" or one line per difference.
parts_check.py values FILE  prints the root's attributes in order ("attr NAME HEX") and its text
                            ("text HEX"), each value as the hex of its UTF-8 bytes.
Exit status 1 when FILE is not well-formed XML or a check fails.
"""
import sys
import xml.etree.ElementTree as ET

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"


def ns_of(name):
    return name[1:].split("}")[0] if name.startswith("{") else ""


def names(root):
    used = set()
    for el in root.iter():
        used.add(ns_of(el.tag))
        used.update(ns_of(a) for a in el.attrib if a.startswith("{"))
    print(root.tag)
    for ns in sorted(used):
        print(ns)
    return 0


def values(root):
    for name, value in root.attrib.items():
        print(f"attr {name} {value.encode('utf-8').hex()}")
    print(f"text {(root.text or '').encode('utf-8').hex()}")
    return 0


def sig(el):
    """A compact, order-preserving signature: tag(a=v,...)[children]."""
    tag = el.tag[len(A):] if el.tag.startswith(A) else el.tag
    out = tag
    if el.attrib:
        out += "(" + ",".join(f"{k}={v}" for k, v in el.attrib.items()) + ")"
    kids = list(el)
    if kids:
        out += "[" + ",".join(sig(k) for k in kids) + "]"
    if (el.text or "").strip():
        out += "'" + el.text + "'"
    return out


def phclr(*mods):
    if not mods:
        return "schemeClr(val=phClr)"
    return "schemeClr(val=phClr)[" + ",".join(f"{m}(val={v})" for m, v in mods) + "]"


def grad(stops, shade):
    gs = ",".join(f"gs(pos={p})[{phclr(*m)}]" for p, m in stops)
    return f"gradFill(rotWithShape=1)[gsLst[{gs}],{shade}]"


COLOURS = [
    ("dk1", "sysClr(val=windowText,lastClr=000000)"),
    ("lt1", "sysClr(val=window,lastClr=FFFFFF)"),
    ("dk2", "srgbClr(val=1F497D)"), ("lt2", "srgbClr(val=EEECE1)"),
    ("accent1", "srgbClr(val=4F81BD)"), ("accent2", "srgbClr(val=C0504D)"),
    ("accent3", "srgbClr(val=9BBB59)"), ("accent4", "srgbClr(val=8064A2)"),
    ("accent5", "srgbClr(val=4BACC6)"), ("accent6", "srgbClr(val=F79646)"),
    ("hlink", "srgbClr(val=0000FF)"), ("folHlink", "srgbClr(val=800080)"),
]

# script, major typeface, minor typeface
SCRIPT_FONTS = [
    ("Arab", "Times New Roman", "Arial"), ("Hebr", "Times New Roman", "Arial"),
    ("Thai", "Tahoma", "Tahoma"), ("Ethi", "Nyala", "Nyala"), ("Beng", "Vrinda", "Vrinda"),
    ("Gujr", "Shruti", "Shruti"), ("Khmr", "MoolBoran", "DaunPenh"), ("Knda", "Tunga", "Tunga"),
    ("Guru", "Raavi", "Raavi"), ("Cans", "Euphemia", "Euphemia"),
    ("Cher", "Plantagenet Cherokee", "Plantagenet Cherokee"),
    ("Yiii", "Microsoft Yi Baiti", "Microsoft Yi Baiti"),
    ("Tibt", "Microsoft Himalaya", "Microsoft Himalaya"), ("Thaa", "MV Boli", "MV Boli"),
    ("Deva", "Mangal", "Mangal"), ("Telu", "Gautami", "Gautami"), ("Taml", "Latha", "Latha"),
    ("Syrc", "Estrangelo Edessa", "Estrangelo Edessa"), ("Orya", "Kalinga", "Kalinga"),
    ("Mlym", "Kartika", "Kartika"), ("Laoo", "DokChampa", "DokChampa"),
    ("Sinh", "Iskoola Pota", "Iskoola Pota"), ("Mong", "Mongolian Baiti", "Mongolian Baiti"),
    ("Viet", "Times New Roman", "Arial"), ("Uigh", "Microsoft Uighur", "Microsoft Uighur"),
    ("Geor", "Sylfaen", "Sylfaen"),
]


def shadow(dist, alpha):
    return (f"effectLst[outerShdw(blurRad=40000,dist={dist},dir=5400000,rotWithShape=0)"
            f"[srgbClr(val=000000)[alpha(val={alpha})]]]")


def line(w, *mods):
    return (f"ln(w={w},cap=flat,cmpd=sng,algn=ctr)"
            f"[solidFill[{phclr(*mods)}],prstDash(val=solid)]")


FMT_LISTS = [
    ("fillStyleLst", [
        f"solidFill[{phclr()}]",
        grad([(0, [("tint", 50000), ("satMod", 300000)]),
              (35000, [("tint", 37000), ("satMod", 300000)]),
              (100000, [("tint", 15000), ("satMod", 350000)])],
             "lin(ang=16200000,scaled=1)"),
        grad([(0, [("shade", 51000), ("satMod", 130000)]),
              (80000, [("shade", 93000), ("satMod", 130000)]),
              (100000, [("shade", 94000), ("satMod", 135000)])],
             "lin(ang=16200000,scaled=0)"),
    ]),
    ("lnStyleLst", [
        line(9525, ("shade", 95000), ("satMod", 105000)),
        line(25400),
        line(38100),
    ]),
    ("effectStyleLst", [
        f"effectStyle[{shadow(20000, 38000)}]",
        f"effectStyle[{shadow(23000, 35000)}]",
        f"effectStyle[{shadow(23000, 35000)},"
        "scene3d[camera(prst=orthographicFront)[rot(lat=0,lon=0,rev=0)],"
        "lightRig(rig=threePt,dir=t)[rot(lat=0,lon=0,rev=1200000)]],"
        "sp3d[bevelT(w=63500,h=25400)]]",
    ]),
    ("bgFillStyleLst", [
        f"solidFill[{phclr()}]",
        grad([(0, [("tint", 40000), ("satMod", 350000)]),
              (40000, [("tint", 45000), ("shade", 99000), ("satMod", 350000)]),
              (100000, [("shade", 20000), ("satMod", 255000)])],
             "path(path=circle)[fillToRect(l=50000,t=-80000,r=50000,b=180000)]"),
        grad([(0, [("tint", 80000), ("satMod", 300000)]),
              (100000, [("shade", 30000), ("satMod", 200000)])],
             "path(path=circle)[fillToRect(l=50000,t=50000,r=50000,b=50000)]"),
    ]),
]


def theme(root):
    errors = []

    def expect(what, got, want):
        if got == want:
            return
        if isinstance(got, list) and isinstance(want, list) and len(got) == len(want):
            # Name the differing entries only: the lists are long.
            for i, (g, w) in enumerate(zip(got, want)):
                if g != w:
                    errors.append(f"{what}[{i}]: got {g!r}, want {w!r}")
        else:
            errors.append(f"{what}: got {got!r}, want {want!r}")

    expect("root", root.tag, A + "theme")
    expect("root attributes", dict(root.attrib), {"name": "Theme Office"})
    for el in root.iter():
        if not el.tag.startswith(A):
            errors.append(f"element outside DrawingML: {el.tag}")
    # objectDefaults and extraClrSchemeLst are empty: their signature is the bare name.
    got = [k.tag[len(A):] if k.tag == A + "themeElements" else sig(k) for k in root]
    expect("root children", got, ["themeElements", "objectDefaults", "extraClrSchemeLst"])
    elements = root.find(A + "themeElements")
    if elements is None:
        errors.append("no themeElements")
        return errors
    expect("themeElements children", [k.tag[len(A):] for k in elements],
           ["clrScheme", "fontScheme", "fmtScheme"])
    if errors:
        return errors

    clr = elements.find(A + "clrScheme")
    expect("clrScheme name", clr.get("name"), "Standard")
    expect("colours", [sig(k) for k in clr], [f"{n}[{c}]" for n, c in COLOURS])

    fonts = elements.find(A + "fontScheme")
    expect("fontScheme name", fonts.get("name"), "Standard")
    expect("font collections", [k.tag[len(A):] for k in fonts], ["majorFont", "minorFont"])
    for kind, latin, col in (("majorFont", "Cambria", 1), ("minorFont", "Calibri", 2)):
        want = [f"latin(typeface={latin})", "ea(typeface=)", "cs(typeface=)"]
        want += [f"font(script={f[0]},typeface={f[col]})" for f in SCRIPT_FONTS]
        coll = fonts.find(A + kind)
        expect(kind, [sig(k) for k in coll] if coll is not None else None, want)

    fmt = elements.find(A + "fmtScheme")
    expect("fmtScheme name", fmt.get("name"), "Standard")
    expect("style lists", [k.tag[len(A):] for k in fmt], [name for name, _ in FMT_LISTS])
    for name, styles in FMT_LISTS:
        lst = fmt.find(A + name)
        got = [sig(k) for k in lst] if lst is not None else None
        expect(name + " length", len(got or []), 3)
        expect(name, got, styles)
    return errors


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("names", "theme", "values"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        root = ET.parse(sys.argv[2]).getroot()
    except ET.ParseError as e:
        print(f"not well-formed: {e}")
        return 1
    if sys.argv[1] == "names":
        return names(root)
    if sys.argv[1] == "values":
        return values(root)
    errors = theme(root)
    for e in errors:
        print(e)
    if errors:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
