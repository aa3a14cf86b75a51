"""The Nautilus menu extension, loaded with stand-ins for nautilus-python's modules: it
offers one entry for one local item and for a folder's background, under both of
nautilus-python's calling conventions, and its entry starts delver with that path.
    python3 nautilus_extension_test.py EXTENSION.py
"""
import importlib.util
import sys
import types
import unittest
from unittest import mock


class MenuItem:
    def __init__(self, name, label, tip, icon):
        self.name, self.label, self.tip, self.icon = name, label, tip, icon
        self.handlers = []

    def connect(self, signal, handler, *data):
        self.handlers.append((signal, handler, data))

    def activate(self):
        for signal, handler, data in self.handlers:
            if signal == 'activate':
                handler(self, *data)


class Location:
    def __init__(self, path):
        self.path = path

    def get_path(self):
        return self.path


class FileInfo:
    def __init__(self, path):
        self.location = Location(path)

    def get_location(self):
        return self.location


def load(path):
    repository = types.ModuleType('gi.repository')
    repository.GObject = types.SimpleNamespace(GObject=type('GObject', (), {}))
    repository.Nautilus = types.SimpleNamespace(MenuItem=MenuItem, MenuProvider=type('MenuProvider', (), {}))
    gi = types.ModuleType('gi')
    gi.repository = repository
    sys.modules.update({'gi': gi, 'gi.repository': repository})
    found = importlib.util.spec_from_file_location('delver_nautilus', path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class ExtensionTest(unittest.TestCase):
    def setUp(self):
        self.provider = extension.DelverMenuProvider()

    def started_with(self, items):
        self.assertEqual(len(items), 1)
        self.assertEqual(items[0].label, 'ホリヌキで作成先にする')
        with mock.patch('subprocess.Popen') as popen:
            items[0].activate()
        popen.assert_called_once()
        return popen.call_args[0][0]

    def test_one_item_starts_delver_with_its_path(self):
        for path in ('/home/u/My Projects', '/home/u/資料 2024/a "b".txt'):
            for window in ((), (object(),)):  # API 4.0, then 3.0 with the window first
                items = self.provider.get_file_items(*window, [FileInfo(path)])
                self.assertEqual(self.started_with(items), ['delver', path])

    def test_background_starts_delver_with_the_folder_shown(self):
        for window in ((), (object(),)):
            items = self.provider.get_background_items(*window, FileInfo('/srv/Work'))
            self.assertEqual(self.started_with(items), ['delver', '/srv/Work'])

    def test_no_entry_for_several_items_or_a_remote_location(self):
        self.assertEqual(self.provider.get_file_items([FileInfo('/a'), FileInfo('/b')]), [])
        self.assertEqual(self.provider.get_file_items([FileInfo(None)]), [])
        self.assertEqual(self.provider.get_background_items(FileInfo(None)), [])


if __name__ == '__main__':
    extension = load(sys.argv.pop(1))
    unittest.main()
