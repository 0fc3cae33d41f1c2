"""No command pretends: every menu of the menu bar and a channel's scale menu, walked as a user
opens them, grey what the program cannot do, and each enabled item the walk tries shows something: a window, a dialog,
a message or a change of the picture."""

import os
import stat
import tempfile
import unittest
from pathlib import Path

from kymaruser import Scenario, changed_box, menu_rows, menu_titles

GREY = "greyed until its subsystem lands"
SHOWS = "opens a window or a dialog, or changes the picture"
FINE = "enabled, left alone here (tried by its own scenario, or it ends the walk)"
ANY = "depends on the selection or another helper's item"
SUB = "opens a submenu"

# Each menu with the demo recording open and nothing selected: its items top to bottom and
# what each is expected to do.
MENUS = {
    "File": [("New", FINE), ("Open...", SHOWS), ("Append", SHOWS), ("Close", FINE), ("Save", FINE),
             ("Save As...", SHOWS), ("Save Selection", GREY), ("Page Setup", GREY), ("Print Preview", GREY),
             ("Print View...", GREY), ("Exit", FINE)],
    # The first channel's scale menu, from the button at the top of its scale; walked before
    # Commands > Auto Scale, after which its automatic scale would change nothing.
    "Scale": [("Automatic scale", SHOWS), ("Positive data only", SHOWS), ("Bipolar", FINE),
              ("Invert scale and data", SHOWS), ("Scale settings...", SHOWS)],
    "Edit": [("Undo", GREY), ("Redo", GREY), ("Cut Kymar Data", GREY), ("Copy Kymar Data", GREY), ("Paste", GREY),
             ("Paste at End", GREY), ("Clear Selection", GREY), ("Select All", ANY), ("Clear Channel", GREY),
             ("Default Settings", SHOWS), ("Preferences", SUB)],
    "Edit|Preferences": [("Dravex start-up", SHOWS), ("Data buffering", SHOWS), ("Menus", SHOWS), ("Controls", GREY),
                         ("Cursor", SHOWS), ("External Trigger Options", GREY)],
    "Setup": [("Display Settings", SHOWS), ("Channel Settings", GREY), ("Trigger", GREY), ("Zero All Inputs", GREY),
              ("DC Restore All Inputs", GREY), ("Stimulator", GREY), ("Stimulator Panel", GREY),
              ("Timed Add to Data Pad", GREY)],
    "Commands": [("Add Comment", GREY), ("Set Marker", SUB), ("Add to Data Pad", GREY),
                 ("Multiple Add to Data Pad", GREY), ("Go to Start of Data", ANY), ("Go to End of Data", ANY),
                 ("Auto Scale", SHOWS), ("Set Selection", SHOWS), ("Find", SHOWS), ("Find Next", GREY)],
    "Macro": [("Start Recording", FINE), ("Macro Commands", SUB), ("Import Macros", SHOWS), ("Delete Macro...", SHOWS)],
    "Window": [("Kymar View", FINE), ("Zoom View", GREY), ("Comments", GREY), ("Data Pad", GREY), ("DVM", SUB),
               ("Cascade", FINE), ("Tile", FINE), ("Arrange icons", FINE), ("Close all windows", FINE),
               ("1 kymar-demo.kelkym", FINE)],
    # Time, date and a meter for each channel the settings hold.
    "Window|DVM": [("*", GREY)],
    "Help": [("Kymar Help", GREY), ("Kelvane website", FINE), ("Kymar user guide", SHOWS), ("Other manuals", GREY),
             ("Configuration...", SHOWS), ("About Kymar", SHOWS)],
}
ORDER = ["File", "Edit", "Setup", "Commands", "Macro", "Window", "Help"]
MENU_BAR_Y = 27
# The scale menu's button of the first channel in the demo recording's window.
SCALE_BUTTON = (13, 123)


class Commands(Scenario):
    def setUp(self):
        super().setUp()
        # The desktop's opener is a stand-in that notes the address it was given.
        self.bin = Path(tempfile.mkdtemp(prefix="kymar-opener-"))
        self.opened = self.bin / "opened"
        opener = self.bin / "xdg-open"
        opener.write_text(f"#!/bin/sh\necho \"$1\" >> '{self.opened}'\n")
        opener.chmod(opener.stat().st_mode | stat.S_IEXEC)

    def start_with_opener(self, with_opener=True):
        path = os.environ.get("PATH", "/usr/bin:/bin")
        if with_opener:
            os.environ["PATH"] = f"{self.bin}:{path}"
        else:
            os.environ["PATH"] = ":".join(p for p in path.split(":") if not Path(p, "xdg-open").exists())
        try:
            return self.start("/analysis", self.recording("demo"))
        finally:
            os.environ["PATH"] = path

    # ---- reading menus --------------------------------------------------------------------
    def open_menu(self, kymar, name):
        """Opens a menu (a top-level one, or "Top|Item" for a submenu); its rows."""
        top, _, sub = name.partition("|")
        kymar.key("Escape", settle=0.2)
        kymar.key("Escape", settle=0.2)
        kymar.move(1900, 1000)
        kymar.settle(0.3)
        before = kymar.shot("before-menu")
        if top == "Scale":
            kymar.click(*SCALE_BUTTON, settle=0.8)
        else:
            title = self.titles[ORDER.index(top)]
            kymar.click((title[0] + title[1]) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot("menu-" + top)
        # The scale button draws pressed while its menu is up; look below it.
        top_edge = SCALE_BUTTON[1] + 8 if top == "Scale" else 37
        box = changed_box(before, shown, (0, top_edge, 1920, 1080))
        if box is None and top == "Scale":
            # After a closed dialog the first click may only bring the document forward.
            kymar.click(*SCALE_BUTTON, settle=0.8)
            shown = kymar.shot("menu-" + top)
            box = changed_box(before, shown, (0, top_edge, 1920, 1080))
        self.assertIsNotNone(box, f"the {top} menu did not open")
        rows = menu_rows(shown, box)
        self.before = before
        if not sub:
            return rows, box, shown
        parent = [label for label, _ in MENUS[top]].index(sub)
        row = rows[parent]
        kymar.move(box[0] + 40, (row[0] + row[1]) // 2)
        kymar.settle(0.8)
        opened = kymar.shot("menu-" + name.replace("|", "-"))
        subbox = changed_box(shown, opened, (box[2] - 4, box[1], 1920, 1080))
        self.assertIsNotNone(subbox, f"the {name} submenu did not open")
        return menu_rows(opened, subbox), subbox, opened

    def test_every_enabled_item_does_what_it_says_and_the_rest_are_grey(self):
        kymar = self.start_with_opener()
        self.titles = menu_titles(kymar.shot("start"))
        self.assertEqual(len(self.titles), len(ORDER), self.titles)
        failures = []
        for name, items in MENUS.items():
            rows, box, _ = self.open_menu(kymar, name)
            if items[0][0] == "*":
                items = [items[0]] * len(rows)
            if len(rows) != len(items):
                failures.append(f"{name}: {len(rows)} rows, the table has {len(items)}")
                continue
            for (label, expected), (_, _, enabled) in zip(items, rows):
                if expected == GREY and enabled:
                    failures.append(f"{name} > {label} is enabled and does nothing")
                if expected in (SHOWS, FINE) and not enabled:
                    failures.append(f"{name} > {label} is greyed")
        kymar.key("Escape", settle=0.2)
        kymar.key("Escape", settle=0.2)
        self.assertEqual(failures, [])

        # Each item that should show something does.
        for name, items in MENUS.items():
            for index, (label, expected) in enumerate(items):
                if expected != SHOWS:
                    continue
                rows, box, shown = self.open_menu(kymar, name)
                windows = set(kymar.windows())
                row = rows[index]
                kymar.click(box[0] + 40, (row[0] + row[1]) // 2, settle=1.5)
                after = kymar.shot("after-" + label.strip(".").replace(" ", "-"))
                new_windows = set(kymar.windows()) - windows
                # Against the picture before the menu opened: closing the menu is no change.
                changed = changed_box(self.before, after, (0, 37, 1920, 1080))
                if not new_windows and not changed:
                    failures.append(f"{name} > {label} showed nothing")
                self.close_windows(kymar, new_windows)
        self.assertEqual(failures, [])
        self.assertTrue(kymar.running())

    def close_windows(self, kymar, windows):
        for window in windows:
            for _ in range(3):
                if window not in kymar.windows():
                    break
                kymar.xdotool("windowactivate", "--sync", window)
                kymar.key("Escape", settle=0.5)
                if window in kymar.windows():
                    # The about box closes on a click.
                    x, y, w, h = kymar.geometry(window)
                    kymar.click(x + w // 2, y + h // 2, settle=0.5)
        kymar.focus()

    def test_the_web_site_is_the_address_the_about_box_shows(self):
        kymar = self.start_with_opener()
        self.titles = menu_titles(kymar.shot("start"))
        rows, box, _ = self.open_menu(kymar, "Help")
        row = rows[1]
        kymar.click(box[0] + 40, (row[0] + row[1]) // 2, settle=1.5)
        self.assertTrue(self.opened.exists(), "the desktop's opener was not called")
        self.assertEqual(self.opened.read_text().split(), ["https://www.kelvane.example/"])

    def test_without_an_opener_the_web_site_says_so(self):
        kymar = self.start_with_opener(with_opener=False)
        self.titles = menu_titles(kymar.shot("start"))
        rows, box, _ = self.open_menu(kymar, "Help")
        windows = set(kymar.windows())
        row = rows[1]
        kymar.click(box[0] + 40, (row[0] + row[1]) // 2, settle=1.5)
        kymar.shot("no-opener")
        shown = set(kymar.windows()) - windows
        self.assertEqual(len(shown), 1, "no message said that nothing opens web pages")
        # Titled with the program's name, as the program's other boxes are.
        self.assertEqual([kymar.window_name(w) for w in shown], ["Kymar"])
        self.close_windows(kymar, shown)


if __name__ == "__main__":
    unittest.main()
