"""Adds "ホリヌキで作成先にする" ("Make folders here with Delver") to the file manager's
context menu of a folder or file and of a folder's background: it starts delver with
the clicked item, which then becomes the destination (a file stands for its folder).

Loaded by nautilus-python (package python3-nautilus) from
/usr/share/nautilus-python/extensions/; works with its API 3.0 and 4.0.
"""
import subprocess

from gi.repository import GObject, Nautilus

LABEL = 'ホリヌキで作成先にする'
TIP = 'Make folders here with Delver'


def local_path(info):
    """The item's path on this machine, or None for a remote or virtual location."""
    location = info.get_location()
    return location.get_path() if location is not None else None


def start_delver(_item, path):
    # delver runs on its own: the file manager neither waits for it nor owns it.
    subprocess.Popen(['delver', path], start_new_session=True,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)


def menu_item(name, path):
    item = Nautilus.MenuItem(name=name, label=LABEL, tip=TIP, icon='delver')
    item.connect('activate', start_delver, path)
    return item


class DelverMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    # API 4.0 passes (files) and (current_folder); API 3.0 puts the window first.
    def get_file_items(self, *args):
        files = args[-1]
        if len(files) != 1:
            return []
        path = local_path(files[0])
        return [menu_item('Delver::MakeHere', path)] if path else []

    def get_background_items(self, *args):
        path = local_path(args[-1])
        return [menu_item('Delver::MakeHereBackground', path)] if path else []
