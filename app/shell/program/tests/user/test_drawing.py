"""Drawing and wording: every scale's labels are whole, none cut by its row's edge; the
configuration report titles its sections, names this machine's operating system and
processors as the system does, its compile date and the open documents, and its copy button
lies whole inside the dialog; the sampling control's Start button draws whole however its
document was opened; a short recording at 10:1 shows whole; a number entry refuses
"-105-1", and message boxes carry the program's name; the About box shows the program and
closes on a click."""

import os
import platform
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from kymaruser import Scenario, build_tree, changed_box, data_panes, find_picture, menu_rows, menu_titles
from test_toolbar import maximise_button

MENU_BAR_Y = 27
SERVICE = "com.kelvane.Kymar"
RESTORE_BUTTON = (1886, 27)  # a maximised document's restore button, in the menu bar


def processor_name():
    with open("/proc/cpuinfo") as info:
        for line in info:
            key, _, value = line.partition(":")
            if key.strip() in ("model name", "Processor", "cpu model"):
                return value.strip()
    return ""


class Drawing(Scenario):
    def open_help_item(self, kymar, row, name):
        titles = menu_titles(kymar.shot("titles"))
        kymar.move(1900, 1000)
        kymar.settle(0.3)
        before = kymar.shot("before")
        left, right = titles[-1]
        kymar.click((left + right) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot("help-menu")
        box = changed_box(before, shown, (0, 37, 1920, 1080))
        top, bottom, _ = menu_rows(shown, box)[row]
        kymar.click(box[0] + 40, (top + bottom) // 2, settle=2.0)
        return before, kymar.shot(name)

    def open_configuration(self, kymar):
        titles = menu_titles(kymar.shot("titles"))
        kymar.move(1900, 1000)
        kymar.settle(0.3)
        before = kymar.shot("before")
        left, right = titles[-1]
        kymar.click((left + right) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot("help-menu")
        box = changed_box(before, shown, (0, 37, 1920, 1080))
        top, bottom, _ = menu_rows(shown, box)[4]
        kymar.click(box[0] + 40, (top + bottom) // 2, settle=2.0)
        report = kymar.shot("configuration")
        # The dialog is a window of its own: only what changed across its width is the dialog,
        # not the read-out the pointer's way over the traces left beside it.
        for window in kymar.windows():
            if window != kymar.window and "Configuration" in kymar.window_name(window):
                x, _, w, _ = kymar.geometry(window)
                return changed_box(before, report, (max(x - 8, 0), 37, min(x + w + 8, 1920), 1080)), report
        return changed_box(before, report, (0, 37, 1920, 1080)), report

    def test_no_scale_label_is_cut_by_its_rows_edge(self):
        kymar = self.start("/analysis", self.recording("one-hour"))
        kymar.settle(2)
        picture = kymar.shot("scales")
        # The rows' edges down the scale column: a light line ends a row, a grey one starts the next.
        edges = [y for y in range(100, 1000) if picture.getpixel((50, y)) in ((255, 255, 255), (159, 159, 159))]
        self.assertGreater(len(edges), 20, edges)
        cut = []
        for y in edges:
            below = picture.getpixel((50, y)) == (159, 159, 159)
            row = y + 1 if below else y - 1
            if any(max(picture.getpixel((x, row))) < 100 for x in range(55, 86)):
                cut.append(row)
        self.assertEqual(cut, [], "labels run into their rows' edges there")

    def test_the_configuration_report_names_this_machine(self):
        kymar = self.start("/analysis", self.recording("demo"))
        dialog, picture = self.open_configuration(kymar)
        self.assertIsNotNone(dialog, "no configuration report")
        left, top, right, bottom = dialog
        # The copy button sits whole at the bottom left: its frame's left edge lies inside.
        row = bottom - 26
        edge = next((x for x in range(left + 2, left + 60) if max(picture.getpixel((x, row))) < 140), None)
        self.assertIsNotNone(edge, "the copy button's left edge is not inside the dialog")
        kymar.click(left + 80, row, settle=1.0)
        text = kymar.clipboard("UTF8_STRING").decode(errors="replace")
        self.assertIn(f"{platform.system()} {platform.release()}", text)
        self.assertNotIn("Unknown operating system", text)
        # Every section is titled, the compile date given, and the open document listed.
        for title in ("System", "Kymar", "Extensions", "Documents", "Dravex", "Front-ends", "Pods"):
            self.assertIn(f"--------- {title}\r\n", text)
        compiled = next((line for line in text.splitlines() if line.startswith("Compiled:")), "")
        self.assertGreater(len(compiled.strip()), len("Compiled:"), compiled)
        self.assertIn("kymar-demo.kelkym", text.split("--------- Documents", 1)[1])
        name = processor_name()
        if name:
            self.assertIn(f"{os.cpu_count()} processors: {name}", text)

    def test_the_scale_buttons_of_a_document_opened_from_the_command_line_work(self):
        kymar = self.start("/analysis", self.recording("demo"))
        kymar.move(1900, 1000)
        # The window laid out, the first row's buttons at its scale's bottom left, offered (their
        # glyphs black) once the scale shows data.
        deadline = time.monotonic() + 20
        while True:
            opened = kymar.shot("opened")
            panes = data_panes(opened)
            if panes:
                bottom = panes[0][3]
                glyphs = [opened.getpixel((x, y)) for x in range(8, 21) for y in range(bottom - 32, bottom - 6)]
                if any(max(p) < 60 for p in glyphs):
                    break
            self.assertLess(time.monotonic(), deadline, f"no offered scale buttons: {panes}")
            time.sleep(0.5)
        left, top, right, _ = panes[0]
        labels, traces = (0, top, left, bottom), (left + 2, top, right - 2, bottom)
        kymar.click(14, bottom - 26, settle=1.5)
        kymar.move(1900, 1000)
        expanded = kymar.shot_once_changed("expanded", opened, labels)
        self.assertIsNotNone(changed_box(opened, expanded, labels), "the expand button left the labels")
        self.assertIsNotNone(changed_box(opened, expanded, traces), "the expand button left the traces")
        kymar.click(14, bottom - 12, settle=1.5)
        kymar.move(1900, 1000)
        shrunk = kymar.shot_once_changed("shrunk", expanded, labels)
        self.assertIsNone(changed_box(opened, shrunk, (0, top, right - 2, bottom)), "shrinking does not undo expanding")

    def test_the_about_box_shows_the_programs_name_picture_version_and_address_and_closes_on_a_click(self):
        kymar = self.start("/analysis")
        before, about = self.open_help_item(kymar, -1, "about")
        box = changed_box(before, about, (0, 37, 1920, 1080))
        self.assertIsNotNone(box, "no about box")
        left, top, right, bottom = box
        # The program's name in large white letters at the top, coloured traces across the
        # middle, the version and the address as white lines at the bottom.
        def share(y0, y1, test):
            pixels = [about.getpixel((x, y)) for x in range(left, right, 2) for y in range(top + y0, top + y1, 2)]
            return sum(1 for p in pixels if test(p)) / len(pixels)
        white = lambda p: min(p) > 230
        coloured = lambda p: max(p) - min(p) > 60 and max(p) > 150
        self.assertGreater(share(30, 90, white), 0.05, "no name at the top")
        self.assertGreater(share(110, 200, coloured), 0.01, "no traces in the middle")
        self.assertGreater(share(bottom - top - 60, bottom - top - 4, white), 0.01, "no version or address")
        # A captioned box without controls: the program's picture is all it holds, and a click
        # anywhere in it closes it.
        boxes = kymar.boxes()
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(kymar.window_name(boxes[0]), "About Kymar")
        kymar.click((left + right) // 2, (top + bottom) // 2, settle=1)
        self.assertEqual(kymar.boxes(), [], "a click did not close the about box")
        kymar.shot("closed")

    # ---- the sampling control's Start button ----------------------------------------------
    @staticmethod
    def start_button(picture, area=(1600, 960, 1920, 1080)):
        """The sampling control's Start button in area: its frame (left, top, right, bottom),
        found right of the record toggle's black mark; None when no mark shows."""
        px = picture.load()
        x0, y0, x1, y1 = area
        # The mark: runs of 8 to 12 black pixels on the toggle's white face (lines and
        # labels around are longer or narrower).
        rows = []
        for y in range(y0, y1):
            run = 0
            for x in range(x0, x1 + 1):
                if x < x1 and px[x, y] == (0, 0, 0):
                    run += 1
                    continue
                if 8 <= run <= 12 and px[x - run - 1, y] == (255, 255, 255):
                    rows.append((x - 1, y))
                run = 0
        if not rows:
            return None
        mark_right = max(x for x, _ in rows)
        left, top, bottom = mark_right + 4, min(y for _, y in rows) - 7, max(y for _, y in rows) + 5
        right = left + 3
        while right < x1 and max(px[right, top + 1]) < 225:
            right += 1
        return left, top, right, bottom

    def check_start_button(self, picture, button, what):
        """The button's frame holds its play mark and its whole text, greyed (no unit here)."""
        left, top, right, bottom = button
        inked = [x for x in range(left + 3, right - 3)
                 if any(max(picture.getpixel((x, y))) < 225 for y in range(top + 3, bottom - 2))]
        spans = []
        for x in inked:
            if spans and x - spans[-1][1] <= 3:
                spans[-1][1] = x
            else:
                spans.append([x, x])
        self.assertGreaterEqual(len(spans), 2, f"{what}: no mark and text in the button: {spans}")
        mark, text = spans[0], (spans[1][0], spans[-1][1])
        widths = [sum(1 for x in range(mark[0], mark[1] + 1) if max(picture.getpixel((x, y))) < 225)
                  for y in range(top + 3, bottom - 2)]
        widths = [w for w in widths if w]
        widest = widths.index(max(widths))
        self.assertGreaterEqual(len(widths), 5, f"{what}: the play mark is missing: {widths}")
        self.assertEqual(widths[:widest + 1], sorted(widths[:widest + 1]), f"{what}: not a play mark: {widths}")
        self.assertEqual(widths[widest:], sorted(widths[widest:], reverse=True), f"{what}: not a play mark: {widths}")
        self.assertGreater(text[1] - text[0], 20, f"{what}: the text is cut: {spans}")
        self.assertLessEqual(text[1], right - 4, f"{what}: the text runs into the frame: {spans}")
        # Greyed: sampling is not possible without a unit.
        self.assertTrue(all(r == g == b and r > 100 for r, g, b in
                            (picture.getpixel((x, y)) for x in range(*text) for y in range(top + 3, bottom - 2))),
                        f"{what}: the text is not greyed")

    def test_the_start_button_draws_whole_however_the_document_was_opened(self):
        self.session_bus()
        kymar = self.start("/analysis", self.recording("demo"))
        self.assertTrue(self.bus.wait_for(SERVICE))
        kymar.move(960, 1075)
        kymar.settle(1)
        if "[" not in kymar.window_name(kymar.window):
            kymar.click(*maximise_button(kymar.shot("restored-at-start")), settle=1.5)
            kymar.move(960, 1075)
            kymar.settle(0.5)
        self.assertIn("[", kymar.window_name(kymar.window), "the document window is not maximised")
        reference = kymar.shot("command-line")
        frame = self.start_button(reference)
        self.assertIsNotNone(frame, "no sampling control")
        self.check_start_button(reference, frame, "opened from the command line")
        # The toggle and the button, as they show for the command line's document.
        control = (frame[0] - 16, frame[1], frame[2], frame[3])
        button = reference.crop(control)
        lower_half = (0, 540, 1920, 1080)

        def shows_the_same_button(name, where=control[:2], document=None):
            if document:
                self.assertIn(document, kymar.window_name(kymar.window), f"{name}: not the active document")
            kymar.move(960, 1075)
            deadline = time.monotonic() + 10
            while True:
                picture = kymar.shot(name)
                found = find_picture(picture, button, lower_half)
                if found == where or (where is None and found) or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            self.assertIsNotNone(found, f"{name}: the Start button is not drawn as it is from the command line")
            if where:
                self.assertEqual(found, where, f"{name}: the Start button moved")

        kymar.click(21, 50, settle=2)  # the toolbar's New
        shows_the_same_button("file-new", document="Untitled")
        made = self.bus.call(SERVICE, "/Document", "CreateInstance")["ok"]
        self.assertIn("ok", self.bus.call(SERVICE, str(made), "Saved"))
        kymar.settle(2)
        shows_the_same_button("made-over-the-bus")
        # A second start hands its file to the first, which opens it.
        second = subprocess.run([str(build_tree() / "dist" / "kymar"), "/analysis", self.recording("one-hour")],
                                env=kymar.env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        kymar.settle(3)
        shows_the_same_button("handed-over", document="user-one-hour")
        # Not maximised, the window draws the same button where its corner now is.
        kymar.click(*RESTORE_BUTTON, settle=1.5)
        self.assertNotIn("[", kymar.window_name(kymar.window), "the document window stayed maximised")
        shows_the_same_button("restored", where=None)

    # ---- a short recording at 10:1 ---------------------------------------------------------
    def test_a_short_recording_at_ten_to_one_shows_whole_from_its_first_sample(self):
        folder = Path(tempfile.mkdtemp(prefix="kymar-short-"))
        self.addCleanup(shutil.rmtree, folder, True)
        short = folder / "five seconds.kelkym"
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(folder), TMPDIR=str(folder),
                   XDG_RUNTIME_DIR=str(folder))
        written = subprocess.run([str(build_tree() / "tools" / "kymar_demo_recording"), str(short),
                                  str(build_tree() / "dist"), "5", "2"], env=env, capture_output=True, timeout=120)
        self.assertEqual(written.returncode, 0, written.stderr.decode(errors="replace"))
        kymar = self.start("/analysis", str(short))
        kymar.move(960, 1075)
        kymar.settle(1.5)
        opened = kymar.shot("one-to-one")
        panes = data_panes(opened)
        self.assertTrue(panes, "no data panes")
        left, top, right, bottom = panes[0]
        # Three notches of Ctrl+wheel down: 1:1, 2:1, 5:1, 10:1; the 5 s now take 500 columns.
        kymar.wheel((left + right) // 2, (top + bottom) // 2, -3, modifiers=("ctrl",), settle=1.5)
        kymar.move(960, 1075)
        kymar.settle(1)
        compressed = kymar.shot("ten-to-one")
        inked = [x for x in range(left + 3, right - 3)
                 if any(compressed.getpixel((x, y)) == (0, 0, 0) for y in range(top + 2, bottom - 2, 2))]
        self.assertTrue(inked, "the compressed recording shows nothing")
        # The section's right edge is the data's end, as while sampling: data shorter than the
        # pane stands against its right edge, whole, its first sample 500 columns before.
        self.assertGreaterEqual(inked[-1], right - 8, f"the data ends at column {inked[-1] - left}")
        self.assertAlmostEqual(inked[-1] - inked[0], 500, delta=4, msg=f"columns {inked[0]}..{inked[-1]}")
        # The time axis labels the first sample 0, under the data's first column.
        axis = (inked[0] - 8, bottom + 2, inked[0] + 8, bottom + 24)
        self.assertTrue(any(max(compressed.getpixel((x, y))) < 100 for x in range(axis[0], axis[2])
                            for y in range(axis[1] + 8, axis[3])), "no time label at the data's start")

    # ---- wording: a refused entry and the boxes' titles --------------------------------------
    def test_a_number_entry_refuses_an_expression_in_a_box_titled_with_the_programs_name(self):
        kymar = self.start("/analysis", self.recording("demo"))
        kymar.move(1900, 1000)
        kymar.settle(1)
        opened = kymar.shot("opened")
        left, top, _, _ = data_panes(opened)[0]
        # The first scale's menu button at its top left, then its last item: Scale settings.
        kymar.click(13, top + 8, settle=1)
        menu = kymar.shot("scale-menu")
        box = changed_box(opened, menu, (0, top, 600, 1080))
        self.assertIsNotNone(box, "the scale menu did not open")
        rows = menu_rows(menu, box)
        self.assertTrue(rows[-1][2], "Scale settings is greyed")
        kymar.click(box[0] + 40, (rows[-1][0] + rows[-1][1]) // 2, settle=1.5)
        dialogs = kymar.boxes()
        self.assertEqual(len(dialogs), 1, "no scale settings dialog")
        kymar.shot("scale-settings")
        kymar.key("ctrl+a")
        kymar.key("minus", "1", "0", "5", "minus", "1")
        kymar.key("Return", settle=1.5)
        shown = [w for w in kymar.boxes() if w not in dialogs]
        kymar.shot("refused")
        self.assertTrue(shown, "-105-1 was taken without a word")
        self.assertIn("Kymar", [kymar.window_name(w) for w in shown], "the box is not titled with the program's name")
        kymar.key("Return", settle=1)
        kymar.shot("box-closed")
        self.assertEqual(kymar.boxes(), dialogs, "the dialog closed on a refused value")
        kymar.key("Escape", settle=1)


if __name__ == "__main__":
    unittest.main()
