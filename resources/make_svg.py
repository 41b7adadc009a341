#!/usr/bin/env python3
"""Writes the SVG sources in svg/ and the list images.cmake from the table at the end.

Every picture of the application is drawn here from one palette and one font family, so
that a change of colour or wording is made once and the whole set stays alike. Run it
after editing and commit its output; the build only turns the SVG files into PNG files.
"""
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Palette: a deep red accent on neutral greys. Hover faces use the *_hi colours.
RED_DARK = "#8e0d14"
RED = "#b3141c"
RED_MID = "#cc1f28"
RED_HI = "#e8414a"
RED_HI_TOP = "#f46a71"
GREY_DARK = "#3a3d44"
GREY = "#575b63"
GREY_HI = "#7b808a"
GREY_HI_TOP = "#9aa0aa"
INK = "#2b2d33"
MUTED = "#6b6e76"
LINE = "#c9cacf"
PANEL = "#ececef"
BODY = "#f6f6f7"
WHITE = "#ffffff"
FONT = "DejaVu Sans"
PRODUCT = "Korvane Ulvarin Repair for PDF"


def svg(w, h, body, defs=""):
    d = f"<defs>{defs}</defs>\n" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n{d}{body}</svg>\n')


def vgrad(gid, top, bottom):
    return (f'<linearGradient id="{gid}" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
            f'</linearGradient>')


def text(x, y, s, size, fill, weight="bold", anchor="middle", extra=""):
    return (f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" '
            f'font-weight="{weight}" fill="{fill}" text-anchor="{anchor}"{extra}>{s}</text>\n')


# Glyphs, drawn in a 24 x 24 box; place() scales and moves them.
def place(glyph, x, y, size, colour):
    return f'<g transform="translate({x} {y}) scale({size / 24})">{glyph(colour)}</g>\n'


def g_plus(c):
    return (f'<path d="M12 4v16M4 12h16" stroke="{c}" stroke-width="3.6" '
            f'stroke-linecap="round" fill="none"/>')


def g_remove(c):  # waste bin
    return (f'<g fill="none" stroke="{c}" stroke-width="2.4" stroke-linecap="round" '
            f'stroke-linejoin="round"><path d="M3.5 6.5h17M9 6.5V4h6v2.5"/>'
            f'<path d="M6 6.5l1.2 14h9.6l1.2-14"/><path d="M10 10.5v6.5M14 10.5v6.5"/></g>')


def g_wrench(c):
    return (f'<g transform="rotate(-45 12 12)" fill="none" stroke="{c}" stroke-linecap="round">'
            f'<path d="M8.6 2.4A5 5 0 1 0 15.4 2.4" stroke-width="3.2"/>'
            f'<path d="M12 11.5V21.5" stroke-width="4"/></g>')


def g_stop(c):
    return f'<rect x="5" y="5" width="14" height="14" rx="2.5" fill="{c}"/>'


def g_save(c):  # arrow down into a tray
    return (f'<g fill="none" stroke="{c}" stroke-width="2.6" stroke-linecap="round" '
            f'stroke-linejoin="round"><path d="M12 3v11M7 9.5l5 5 5-5"/>'
            f'<path d="M4 15.5v4.5h16v-4.5"/></g>')


def g_scan(c):  # magnifier
    return (f'<g fill="none" stroke="{c}" stroke-linecap="round"><circle cx="10" cy="10" r="6" '
            f'stroke-width="2.8"/><path d="M14.5 14.5L20.5 20.5" stroke-width="3.6"/></g>')


def g_menu(c):
    return (f'<path d="M4 6.5h16M4 12h16M4 17.5h16" stroke="{c}" stroke-width="2.6" '
            f'stroke-linecap="round" fill="none"/>')


def g_back(c):
    return (f'<g fill="none" stroke="{c}" stroke-width="2.8" stroke-linecap="round" '
            f'stroke-linejoin="round"><path d="M20 12H5M11 5.5L4.5 12l6.5 6.5"/></g>')


def g_minimize(c):
    return f'<path d="M7 16.5h10" stroke="{c}" stroke-width="1.6" fill="none"/>'


def g_close(c):
    return (f'<path d="M7.5 7.5l9 9M16.5 7.5l-9 9" stroke="{c}" stroke-width="1.6" '
            f'stroke-linecap="round" fill="none"/>')


def g_update(c):  # two arrows chasing round a circle
    return (f'<g fill="none" stroke="{c}" stroke-width="2.6" stroke-linecap="round">'
            f'<path d="M18.5 9.5A7 7 0 0 0 6.2 8"/><path d="M5.5 14.5A7 7 0 0 0 17.8 16"/></g>'
            f'<path d="M20.5 4.5v6.5h-6.5z" fill="{c}"/><path d="M3.5 19.5V13h6.5z" fill="{c}"/>')


def g_arrow(direction):
    """Triangle pointing up, down, left or right, for the scroll-bar buttons."""
    pts = {"up": "12,6.5 18.5,16 5.5,16", "down": "12,17.5 18.5,8 5.5,8",
           "left": "6.5,12 16,5.5 16,18.5", "right": "17.5,12 8,5.5 8,18.5"}[direction]
    return lambda c: f'<polygon points="{pts}" fill="{c}" stroke="{c}" stroke-width="1" stroke-linejoin="round"/>'


def document(x, y, w, h, band=RED, label="PDF", fold=None, stroke=LINE, band_h=0.28):
    """A page with a folded corner and a coloured band carrying a word."""
    f = fold or w * 0.3
    bh = h * band_h
    by = y + h * 0.52
    size = bh * 0.66
    return (f'<path d="M{x} {y}h{w - f}l{f} {f}v{h - f}h{-w}z" fill="{WHITE}" stroke="{stroke}" '
            f'stroke-width="{max(1, w / 40):.2f}" stroke-linejoin="round"/>\n'
            f'<path d="M{x + w - f} {y}v{f}h{f}" fill="{PANEL}" stroke="{stroke}" '
            f'stroke-width="{max(1, w / 40):.2f}" stroke-linejoin="round"/>\n'
            f'<rect x="{x - w * 0.08:.2f}" y="{by:.2f}" width="{w * 0.86:.2f}" height="{bh:.2f}" '
            f'rx="{bh * 0.12:.2f}" fill="{band}"/>\n'
            + text(f"{x - w * 0.08 + w * 0.43:.2f}", f"{by + bh * 0.5 + size * 0.36:.2f}",
                   label, f"{size:.2f}", WHITE))


# ---- image builders ----------------------------------------------------------------

def face(w, h, label, glyph, primary, hover, size=None, icon=None):
    """A push-button face that fills its button; hover faces are brighter."""
    if primary:
        top, bottom, edge = (RED_HI_TOP, RED_HI, RED_MID) if hover else (RED_MID, RED, RED_DARK)
    else:
        top, bottom, edge = (GREY_HI_TOP, GREY_HI, GREY) if hover else (GREY, GREY_DARK, "#25272c")
    size = size or round(h * 0.38)
    body = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="3" fill="url(#f)" '
            f'stroke="{edge}"/>\n'
            f'<path d="M3 1.5H{w - 3}" stroke="{WHITE}" stroke-opacity="0.35"/>\n')
    if glyph:
        icon = icon or round(h * 0.5)
        gx = round(h * 0.3)
        body += place(glyph, gx, (h - icon) / 2, icon, WHITE)
        cx = (gx + icon + w) / 2
    else:
        cx = w / 2
    body += text(f"{cx:.1f}", f"{h / 2 + size * 0.36:.1f}", label, size, WHITE)
    return svg(w, h, body, vgrad("f", top, bottom))


def light_face(w, h, label, size=11, glyph=None, glyph_right=False):
    """Face of a small neutral button on a white dialog or on the body."""
    body = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="3" fill="url(#f)" '
            f'stroke="#a4a6ad"/>\n')
    base = h / 2 + size * 0.36
    if glyph:
        icon = 12
        gy = (h - icon) / 2
        if glyph_right:
            body += place(glyph, w - icon - 6, gy, icon, RED)
            body += text(f"{(w - icon - 6) / 2 + 1:.1f}", f"{base:.1f}", label, size, INK)
        else:
            body += place(glyph, 6, gy, icon, RED)
            body += text(f"{(w + icon + 6) / 2 - 1:.1f}", f"{base:.1f}", label, size, INK)
    else:
        body += text(w / 2, f"{base:.1f}", label, size, INK)
    return svg(w, h, body, vgrad("f", WHITE, "#e2e3e7"))


def title_button(glyph, hover, close):
    """Minimise and close sit on the red title bar: white glyph, lit square on hover."""
    body = ""
    if hover:
        fill = RED_HI if close else WHITE
        opacity = "1" if close else "0.25"
        body += f'<rect width="45" height="29" fill="{fill}" fill-opacity="{opacity}"/>\n'
    body += place(glyph, 10.5, 2.5, 24, WHITE)
    return svg(45, 29, body)


def toolbar_glyph(glyph, hover):
    return svg(20, 20, place(glyph, 0, 0, 20, RED_HI if hover else GREY_DARK))


def round_badge(glyph_body):
    """Menu-panel buttons: a red disc with a white sign, 20 pixels across, in the middle of
    the 28 x 22 icon size so that the 20 x 20 button shows it whole at every scale."""
    return svg(28, 22, f'<circle cx="14" cy="11" r="9.5" fill="url(#f)"/>\n{glyph_body}',
               vgrad("f", RED_MID, RED))


def badge_text(s, size=13):
    return text(14, f"{11 + size * 0.36:.1f}", s, size, WHITE)


def message_icon(sign):
    """Information and question signs of the message dialog, 64 x 64."""
    body = (f'<circle cx="32" cy="33" r="28" fill="#000" fill-opacity="0.12"/>\n'
            f'<circle cx="32" cy="31" r="28" fill="url(#f)" stroke="{GREY_DARK}" stroke-width="1"/>\n'
            f'<circle cx="32" cy="31" r="24.5" fill="none" stroke="{WHITE}" stroke-opacity="0.25" '
            f'stroke-width="1.5"/>\n')
    if sign == "i":
        body += (f'<circle cx="32" cy="18.5" r="3.6" fill="{WHITE}"/>\n'
                 f'<path d="M26.5 26h8v16.5h3.5v3.5H26.5v-3.5H30V29.5h-3.5z" fill="{WHITE}"/>\n')
    else:
        body += text(32, 44, "?", 36, WHITE)
    return svg(64, 64, body, vgrad("f", GREY_HI, GREY_DARK))


def app_icon(n=32):
    """The window icon: a page with the red band, on the square grid of a small icon."""
    s = n / 32
    return svg(n, n, document(6 * s, 2 * s, 22 * s, 28 * s, fold=7 * s, stroke="#8f9198",
                              band_h=0.36))


def title_and_bar(w=801, h=560, headline=True):
    """The main window's background: red title bar, grey tool band, light body."""
    defs = vgrad("t", RED_MID, RED_DARK) + vgrad("b", "#f1f1f3", "#e4e4e8")
    body = (f'<rect width="{w}" height="{h}" fill="{BODY}"/>\n'
            f'<rect width="{w}" height="31" fill="url(#t)"/>\n'
            f'<rect y="31" width="{w}" height="45" fill="url(#b)"/>\n'
            f'<path d="M0 76.5H{w}" stroke="{LINE}"/>\n'
            f'<g transform="translate(8 4) scale(0.72)">'
            + document(6, 2, 22, 28, band=RED_DARK, fold=7, stroke=WHITE).replace(
                f'fill="{PANEL}"', f'fill="#f3d6d8"') + '</g>\n'
            + text(38, 21, PRODUCT, 13, WHITE, anchor="start"))
    if headline:
        body += (text(20, 128, "Repair damaged PDF files", 22, INK, anchor="start")
                 + text(20, 156, "Add the files, repair them, look at the pages and save the "
                        "repaired copies.", 12, MUTED, weight="normal", anchor="start"))
        steps = [("1", "Add"), ("2", "Repair"), ("3", "Save")]
        x = 560
        for i, (n, word) in enumerate(steps):
            cx = x + i * 78
            body += (f'<circle cx="{cx}" cy="132" r="15" fill="{WHITE}" '
                     f'stroke="{RED}" stroke-width="2"/>\n'
                     + text(cx, 138, n, 15, RED)
                     + text(cx, 168, word, 11, INK, weight="normal"))
            if i < 2:
                body += f'<path d="M{cx + 20} 132h38" stroke="{LINE}" stroke-width="2"/>\n'
    body += f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" fill="none" stroke="{RED_DARK}"/>\n'
    return svg(w, h, body, defs)


def add_file(hover):
    """The big Add File button of the home screen (white button, 140 x 140)."""
    band = RED_HI if hover else RED
    ring = "#fff0f1" if hover else "#e9e9ed"
    body = (f'<rect width="140" height="140" fill="{WHITE}"/>\n'
            f'<circle cx="70" cy="60" r="50" fill="{ring}"/>\n'
            + document(47, 22, 46, 58, band=band, fold=14, stroke="#9a9ca3")
            + f'<circle cx="92" cy="78" r="14" fill="{band}" stroke="{WHITE}" stroke-width="2.5"/>\n'
            + place(g_plus, 83, 69, 18, WHITE)
            + text(70, 128, "Add File", 15, band))
    return svg(140, 140, body)


def preview_placeholder():
    """Stands in the preview pane until a page is shown; transparent edge for the frame."""
    body = (f'<rect x="6" y="6" width="439" height="339" rx="4" fill="{WHITE}" '
            f'stroke="{LINE}" stroke-dasharray="6 4"/>\n'
            f'<g opacity="0.9">' + document(186, 70, 80, 104, fold=24, stroke="#a7a9b0") + '</g>\n'
            + place(g_scan, 236, 140, 56, GREY)
            + text(225.5, 236, "Page preview", 17, INK)
            + text(225.5, 260, "Once the repair ends, click a repaired file", 12, MUTED, weight="normal")
            + text(225.5, 278, "in the list to see its pages here.", 12, MUTED, weight="normal"))
    return svg(451, 351, body)


def about_picture():
    """Left side of the about box, 170 x 330."""
    lines = ["Korvane", "Ulvarin", "Repair", "for PDF"]
    body = (f'<rect width="170" height="330" fill="url(#f)"/>\n'
            f'<circle cx="85" cy="92" r="58" fill="{WHITE}" fill-opacity="0.08"/>\n'
            + document(52, 45, 66, 86, band=RED_DARK, fold=20, stroke=WHITE))
    for i, s in enumerate(lines):
        body += text(85, 190 + i * 24, s, 19, WHITE)
    body += f'<path d="M35 292h100" stroke="{WHITE}" stroke-opacity="0.4"/>\n'
    body += text(85, 312, "PDF repair tool", 11, WHITE, weight="normal")
    return svg(170, 330, body, vgrad("f", RED_MID, "#5e070c"))


def update_picture():
    """Background of the update dialogs, 491 x 367: light left panel, white page area."""
    body = (f'<rect width="491" height="367" fill="#fefefe"/>\n'
            f'<rect width="140" height="367" fill="url(#f)"/>\n'
            f'<path d="M140.5 0V367" stroke="{LINE}"/>\n'
            f'<rect width="491" height="5" fill="{RED}"/>\n'
            f'<circle cx="70" cy="110" r="50" fill="{WHITE}" stroke="{LINE}"/>\n'
            + document(47, 74, 46, 60, fold=14, stroke="#9a9ca3")
            + f'<circle cx="93" cy="132" r="17" fill="{RED}" stroke="{WHITE}" stroke-width="2.5"/>\n'
            + place(g_update, 81, 120, 24, WHITE)
            + text(70, 196, "Software", 13, INK)
            + text(70, 214, "Update", 13, INK))
    return svg(491, 367, body, vgrad("f", "#f3f3f5", "#fbfbfc"))


def groove(vertical):
    if vertical:
        return svg(16, 64, f'<rect x="0.5" y="0.5" width="15" height="63" rx="4" fill="{PANEL}" '
                           f'stroke="#dcdde1"/>')
    return svg(64, 16, f'<rect x="0.5" y="0.5" width="63" height="15" rx="4" fill="{PANEL}" '
                       f'stroke="#dcdde1"/>')


SCROLL_STATE = {"": "#a9abb2", "_hover": "#8a8d95", "_pressed": RED}


def handle(vertical, state):
    c = SCROLL_STATE[state]
    if vertical:
        return svg(16, 32, f'<rect x="3" y="0.5" width="10" height="31" rx="4" fill="{c}"/>')
    return svg(32, 16, f'<rect x="0.5" y="3" width="31" height="10" rx="4" fill="{c}"/>')


def scroll_arrow(direction, state):
    c = {"": "#7d8088", "_hover": GREY_DARK, "_pressed": RED}[state]
    return svg(16, 16, place(g_arrow(direction), 0, 0, 16, c))


# (source name, name in the bundle, drawing)
IMAGES = [
    ("interface-1", "interface -1.png", lambda: title_and_bar(headline=False)),
    ("interface-2", "interface -2.png", lambda: title_and_bar(headline=True)),
    ("minimize-1", "minimize-1.png", lambda: title_button(g_minimize, False, False)),
    ("minimize-2", "minimize-2.png", lambda: title_button(g_minimize, True, False)),
    ("close-1", "close-1.png", lambda: title_button(g_close, False, True)),
    ("close-2", "close-2.png", lambda: title_button(g_close, True, True)),
    ("s-1", "s-1.png", lambda: face(127, 42, "Scan", g_scan, True, False)),
    ("save-1", "save-1.png", lambda: face(135, 40, "Save", g_save, True, False)),
    ("save-2", "save-2.png", lambda: face(135, 40, "Save", g_save, True, True)),
    ("stop-1", "Stop 1.png", lambda: face(135, 40, "Stop", g_stop, False, False)),
    ("stop-2", "Stop 2.png", lambda: face(135, 40, "Stop", g_stop, False, True)),
    ("repair-1", "Repair 1.png", lambda: face(135, 40, "Repair", g_wrench, True, False)),
    ("repair-2", "Repair 2.png", lambda: face(135, 40, "Repair", g_wrench, True, True)),
    ("add-1", "add 1.png", lambda: face(135, 40, "Add Files", g_plus, False, False, 14)),
    ("add-2", "add 2.png", lambda: face(135, 40, "Add Files", g_plus, False, True, 14)),
    ("remove-file-1", "Remove File 1.png", lambda: face(135, 40, "Remove", g_remove, False, False)),
    ("remove-file-2", "Remove File 2.png", lambda: face(135, 40, "Remove", g_remove, False, True)),
    ("add-file-1", "Add file 1.png", lambda: add_file(False)),
    ("add-file-2", "Add file 2.png", lambda: add_file(True)),
    ("menu", "Menu.png", lambda: toolbar_glyph(g_menu, False)),
    ("menu-red", "MenuRed.png", lambda: toolbar_glyph(g_menu, True)),
    ("back-1", "back-1.png", lambda: toolbar_glyph(g_back, False)),
    ("back-2", "back-2.png", lambda: toolbar_glyph(g_back, True)),
    ("help-2", "help-2.png", lambda: round_badge(badge_text("?"))),
    ("update-2", "update-2.png", lambda: round_badge(place(g_update, 7, 4, 14, WHITE))),
    ("about-2", "about-2.png", lambda: round_badge(badge_text("i"))),
    ("previous", "previous.png", lambda: light_face(75, 25, "Previous", 10, g_arrow("left"))),
    ("next", "next.png", lambda: light_face(75, 25, "Next", 10, g_arrow("right"), True)),
    ("preview", "preview.png", preview_placeholder),
    ("y1", "y1.png", lambda: face(75, 23, "Yes", None, True, False, 12)),
    ("n1", "n1.png", lambda: face(75, 23, "No", None, False, False, 12)),
    ("o1", "o1.png", lambda: face(75, 23, "OK", None, True, False, 12)),
    ("c2", "c2.png", lambda: face(75, 23, "OK", None, True, False, 12)),
    ("eula1", "eula1.png", lambda: face(120, 23, "View License", None, False, False, 11)),
    ("info", "info.png", lambda: message_icon("i")),
    ("question", "question.png", lambda: message_icon("?")),
    ("redpdf", "redpdf.png", app_icon),
    ("abtdlg", "abtdlg.png", about_picture),
    ("updatedlg", "updateDlg.png", update_picture),
    ("scrollbar_bg", "ScrollBar/scrollbar_bg.png", lambda: groove(True)),
    ("scrollbar_h_bg", "ScrollBar/scrollbar_h_bg.png", lambda: groove(False)),
]
for _state in ("", "_hover", "_pressed"):
    IMAGES += [
        (f"scrollbar_body{_state}", f"ScrollBar/scrollbar_body{_state}.png",
         lambda s=_state: handle(True, s)),
        (f"scrollbar_h_body{_state}", f"ScrollBar/scrollbar_h_body{_state}.png",
         lambda s=_state: handle(False, s)),
    ]
    for _name, _dir in (("upArrow", "up"), ("downArrow", "down"),
                        ("h_leftArrow", "left"), ("h_rightArrow", "right")):
        IMAGES.append((f"scrollbar_{_name}{_state}", f"ScrollBar/scrollbar_{_name}{_state}.png",
                       lambda d=_dir, s=_state: scroll_arrow(d, s)))


def main():
    out = HERE / "svg"
    out.mkdir(exist_ok=True)
    for old in out.glob("*.svg"):
        old.unlink()
    for source, _, draw in IMAGES:
        (out / f"{source}.svg").write_text(draw())
    lines = ["# Written by make_svg.py: source name|name in the bundle.", "set(ULVARIN_IMAGES"]
    lines += [f'  "{source}|{name}"' for source, name, _ in IMAGES]
    lines.append(")")
    (HERE / "images.cmake").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
