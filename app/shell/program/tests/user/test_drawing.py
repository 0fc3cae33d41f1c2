"""Drawing and wording: every scale's labels are whole, none cut by its row's edge; the
configuration report titles its sections, names this machine's operating system and
processors as the system does, its compile date and the open documents, and its copy button
lies whole inside the dialog."""

import os
import platform
import time
import unittest

from kymaruser import Scenario, changed_box, data_panes, menu_rows, menu_titles

MENU_BAR_Y = 27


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

    def test_the_about_box_shows_the_programs_name_picture_version_and_address(self):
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


if __name__ == "__main__":
    unittest.main()
