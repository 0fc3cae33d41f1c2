"""The menu editor as a user works it: Edit > Preferences > Menus opens it, the keyboard picks
the Commands menu and its last item, Find Next, and gives it another hot key with Set; after
OK the main window's Commands menu shows Find Next with its new key, its items keep their names,
and none comes or goes."""

import unittest

from kymaruser import Scenario, changed_box, menu_rows, menu_titles

MENU_BAR_Y = 27
EDIT, COMMANDS = 1, 3  # places on the menu bar
PREFERENCES = 10  # the Edit menu's Preferences row (separators are not rows)
MENUS = 2  # the Preferences submenu's Menus row


class MenuEditor(Scenario):
    def open_menu(self, kymar, place, name):
        """Opens a menu of the menu bar: the picture before, the picture open, its box."""
        kymar.key("Escape", settle=0.2)
        kymar.key("Escape", settle=0.2)
        kymar.move(1900, 1000)
        kymar.settle(0.5)
        before = kymar.shot("before-" + name)
        title = self.titles[place]
        kymar.click((title[0] + title[1]) // 2, MENU_BAR_Y, settle=0.8)
        shown = kymar.shot(name)
        box = changed_box(before, shown, (0, 37, 1920, 1080))
        self.assertIsNotNone(box, f"the menu {name} did not open")
        return before, shown, box

    def test_a_hot_key_given_in_the_editor_shows_in_the_menu_bar(self):
        kymar = self.start("/analysis", self.recording("demo"))
        self.titles = menu_titles(kymar.shot("start"))
        _, commands_before, commands_box = self.open_menu(kymar, COMMANDS, "commands-before")
        rows_before = menu_rows(commands_before, commands_box)

        # Edit > Preferences > Menus.
        _, edit, edit_box = self.open_menu(kymar, EDIT, "edit")
        row = menu_rows(edit, edit_box)[PREFERENCES]
        kymar.move(edit_box[0] + 40, (row[0] + row[1]) // 2)
        kymar.settle(0.8)
        opened = kymar.shot("preferences")
        sub_box = changed_box(edit, opened, (edit_box[2] - 4, edit_box[1], 1920, 1080))
        self.assertIsNotNone(sub_box, "the Preferences submenu did not open")
        row = menu_rows(opened, sub_box)[MENUS]
        windows = set(kymar.windows())
        kymar.click(sub_box[0] + 40, (row[0] + row[1]) // 2, settle=1.5)
        editor = set(kymar.windows()) - windows
        self.assertEqual(len(editor), 1, "the menu editor did not open")
        editor = editor.pop()
        self.assertEqual(kymar.window_name(editor), "Edit Menus")
        kymar.xdotool("windowactivate", "--sync", editor)
        kymar.shot("editor")

        # The menus list has the focus: Commands, then its last item, Find Next; its new key
        # in the hot-key box, Set, then OK.
        kymar.type("Commands", settle=0.5)
        kymar.key("Tab", settle=0.3)
        kymar.key("End", settle=0.5)
        kymar.key("Tab", settle=0.3)
        kymar.key("ctrl+shift+j", settle=0.5)
        kymar.shot("key-typed")
        kymar.key("Tab", settle=0.3)
        kymar.key("space", settle=0.5)
        kymar.shot("key-set")
        kymar.key("Tab", settle=0.3)
        kymar.key("space", settle=1.0)
        self.assertNotIn(editor, kymar.windows(), "OK did not close the editor")

        kymar.focus()
        _, commands_after, box = self.open_menu(kymar, COMMANDS, "commands-after")
        rows_after = menu_rows(commands_after, box)
        self.assertEqual(len(rows_after), len(rows_before))
        last, find = rows_after[-1], rows_after[-2]
        self.assertIsNotNone(changed_box(commands_before, commands_after, (box[0], last[0], box[2], last[1] + 1)),
                             "Find Next still shows its old key")
        # The longer key widens the menu, which moves every key; the items' names stay.
        names = box[0] + (box[2] - box[0]) // 3
        self.assertIsNone(changed_box(commands_before, commands_after, (box[0], find[0], names, find[1] + 1)),
                          "Find changed too")
        self.assertIsNone(changed_box(commands_before, commands_after, (box[0], last[0], names, last[1] + 1)),
                          "Find Next lost its name")
        self.assertTrue(kymar.running())


if __name__ == "__main__":
    unittest.main()
