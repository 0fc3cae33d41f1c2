"""The toolbar: the main toolbar shows its pictures from the left, New, Open and Save first;
the start/stop button keeps its whole width at the row's right end with its play mark and
its text, greyed while it is disabled; no button shows a stand-in picture; the same with the
document window maximised and restored."""

import unittest

from kymaruser import Scenario

# The rebar's row below the menu bar, and the rows the buttons' pictures take in it.
TOOLBAR_ROW = (38, 63)
PICTURE_ROWS = (43, 59)
PICTURE_SIDE = 16
# The widest blank between two letters of a button's text; pictures lie further apart.
LETTER_GAP = 3
# The restored document window's caption row, and how far left of the caption's right end
# its maximise button lies; the maximised window's restore button in the menu bar.
CAPTION_ROW = 75
MAXIMISE_FROM_RIGHT = 31
RESTORE_BUTTON = (1886, 27)


def face_of(image):
    """The toolbar's background: the colour the row shows most."""
    top, bottom = TOOLBAR_ROW
    counts = {}
    for x in range(0, image.width, 7):
        colour = image.getpixel((x, (top + bottom) // 2))
        counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get)


def pictures(image, face):
    """The toolbar's pictures and texts as (left, right) spans of columns that hold
    something other than the background, left to right; the letters of a text make one
    span, and the bands' grippers and edges (thin lines the row's height) none."""
    top, bottom = PICTURE_ROWS
    inked = [sum(image.getpixel((x, y)) != face for y in range(top, bottom)) for x in range(image.width)]
    runs, start = [], None
    for x, count in enumerate(inked + [0]):
        if count and start is None:
            start = x
        elif not count and start is not None:
            runs.append((start, x - 1))
            start = None
    full = bottom - top
    runs = [(a, b) for a, b in runs if b - a > 1 or any(inked[x] < full for x in range(a, b + 1))]
    spans = []
    for a, b in runs:
        if spans and a - spans[-1][1] <= LETTER_GAP:
            spans[-1] = (spans[-1][0], b)
        else:
            spans.append((a, b))
    return spans


def colours(image, span):
    top, bottom = PICTURE_ROWS
    return {image.getpixel((x, y)) for x in range(span[0], span[1] + 1) for y in range(top, bottom)}


def stand_ins(image, face):
    """Stand-in pictures in the toolbar row: a square frame of one colour with a diagonal."""
    top, bottom = TOOLBAR_ROW
    found = []
    px = image.load()
    last = PICTURE_SIDE - 1
    for y in range(top, bottom - last):
        for x in range(0, image.width - last):
            ink = px[x, y]
            if ink == face or px[x + last, y] != ink or px[x, y + last] != ink or px[x + last, y + last] != ink:
                continue
            if all(px[x + i, y] == ink and px[x, y + i] == ink and px[x + i, y + i] == ink and
                   px[x + last, y + i] == ink and px[x + i, y + last] == ink for i in range(PICTURE_SIDE)):
                found.append((x, y))
    return found


def mark_rows(image, span, face):
    """The inked columns of each row of a picture, as (first, last) or None."""
    top, bottom = TOOLBAR_ROW
    rows = []
    for y in range(top, bottom):
        inked = [x for x in range(span[0], span[1] + 1) if image.getpixel((x, y)) != face]
        if inked:
            rows.append((inked[0], inked[-1]))
    return rows


def maximise_button(image):
    """The restored document window's maximise button: near its caption's right end, the
    caption being the row's commonest colour other than the grey of the client area."""
    row = [image.getpixel((x, CAPTION_ROW)) for x in range(image.width)]
    counts = {}
    for colour in row:
        if len(set(colour)) > 1:
            counts[colour] = counts.get(colour, 0) + 1
    caption = max(counts, key=counts.get)
    right = max(x for x, colour in enumerate(row) if colour == caption)
    return right - MAXIMISE_FROM_RIGHT, CAPTION_ROW


class Toolbar(Scenario):
    def check_toolbar(self, picture, state):
        face = face_of(picture)
        spans = pictures(picture, face)
        self.assertGreater(len(spans), 6, f"{state}: the toolbar shows too little: {spans}")
        self.assertEqual(stand_ins(picture, face), [], f"{state}: stand-in pictures there")

        # New, Open and Save come first, from the toolbar's left.
        new, opened, save = spans[:3]
        self.assertLess(save[1], 100, f"{state}: {spans[:3]}")
        self.assertTrue({(0, 0, 0), (255, 255, 255)} <= colours(picture, new), f"{state}: no blank page first")
        self.assertIn((255, 255, 0), colours(picture, opened), f"{state}: no yellow folder second")
        self.assertIn((0, 0, 128), colours(picture, save), f"{state}: no floppy third")

        # The start/stop button is the last thing in the row, whole, at its right end: a mark
        # pointing right, then its text.
        mark, text = spans[-2], spans[-1]
        self.assertGreater(mark[0], picture.width - 120, f"{state}: the start/stop button is not at the row's end")
        self.assertLess(text[1], picture.width - 2, f"{state}: the start/stop button's text runs off the row")
        self.assertGreater(text[0] - mark[1], 2, f"{state}: the text touches the mark")
        rows = mark_rows(picture, mark, face)
        self.assertGreaterEqual(len(rows), 8, f"{state}: {rows}")
        self.assertEqual({first for first, _ in rows}, {rows[0][0]}, f"{state}: the mark's left edge is not straight")
        widths = [last - first for first, last in rows]
        widest = widths.index(max(widths))
        self.assertEqual(widths[:widest + 1], sorted(widths[:widest + 1]), f"{state}: not a right-pointing mark")
        self.assertEqual(widths[widest:], sorted(widths[widest:], reverse=True), f"{state}: not a right-pointing mark")
        self.assertLess(max(widths[0], widths[-1]), max(widths) // 2, f"{state}: not a right-pointing mark")
        # Sampling is not possible here: the button is disabled, its mark grey.
        self.assertTrue(all(r == g == b for r, g, b in colours(picture, mark)), f"{state}: the mark is not greyed")
        # The main toolbar's buttons lie left of it.
        self.assertLess(spans[-3][1], mark[0] - 20, f"{state}: the toolbars overlap")

    def test_the_toolbar_shows_its_pictures_and_the_start_button_at_its_end(self):
        kymar = self.start("/analysis", self.recording("demo"))
        kymar.move(960, 900)
        kymar.settle(2)
        # A maximised document window puts its name in the main window's title.
        first_maximised = "[" in kymar.window_name(kymar.window)
        first = kymar.shot("first-maximised" if first_maximised else "first-restored")
        self.check_toolbar(first, "maximised" if first_maximised else "restored")
        kymar.click(*(RESTORE_BUTTON if first_maximised else maximise_button(first)), settle=1.5)
        kymar.move(960, 900)
        kymar.settle(0.5)
        maximised = "[" in kymar.window_name(kymar.window)
        then = kymar.shot("then-maximised" if maximised else "then-restored")
        self.assertNotEqual(maximised, first_maximised, "the document window did not change its state")
        self.check_toolbar(then, "maximised" if maximised else "restored")


if __name__ == "__main__":
    unittest.main()
