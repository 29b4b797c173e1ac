#!/usr/bin/env python3
# Prints the menu bar an application process exports on the session bus (GTK publishes
# it there for the desktop), as JSON: [{label, items: [[section items], ...]}] where an
# item is {label, action, target, accel} or {label, submenu: [[...]]}.
# Answers null while no such bar is published. Usage: menu-bar.py PID OBJECT_PATH
import json
import sys

from gi.repository import Gio, GLib


def main():
    pid, path = int(sys.argv[1]), sys.argv[2]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(dest, obj, iface, method, args, reply):
        return bus.call_sync(dest, obj, iface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()

    names = call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames', None, '(as)')[0]
    owner = None
    for name in names:
        if not name.startswith(':'):
            continue
        try:
            got = call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                       'GetConnectionUnixProcessID', GLib.Variant('(s)', (name,)), '(u)')[0]
        except GLib.Error:
            continue
        if got != pid:
            continue
        try:
            call(name, path, 'org.gtk.Menus', 'Start', GLib.Variant('(au)', ([0],)), '(a(uuaa{sv}))')
            owner = name
            break
        except GLib.Error:
            continue
    if owner is None:
        print('null')
        return

    # org.gtk.Menus: subscribing to groups answers their menus; links name (group, menu).
    menus = {}
    pending, seen = [0], set()
    while pending:
        groups = [g for g in pending if g not in seen]
        pending = []
        if not groups:
            break
        seen.update(groups)
        for group, menu, items in call(owner, path, 'org.gtk.Menus', 'Start',
                                       GLib.Variant('(au)', (groups,)), '(a(uuaa{sv}))')[0]:
            menus[(group, menu)] = items
            for item in items:
                for key in (':section', ':submenu'):
                    if key in item:
                        pending.append(item[key][0])

    def sections(ref):
        # A menu is a list of sections; items outside any section form one of their own.
        out, loose = [], []
        for item in menus.get(tuple(ref), []):
            if ':section' in item:
                if loose:
                    out.append(loose)
                    loose = []
                out.extend(sections(item[':section']))
            else:
                loose.append(entry(item))
        if loose:
            out.append(loose)
        return out

    def entry(item):
        e = {'label': item.get('label')}
        if ':submenu' in item:
            e['submenu'] = sections(item[':submenu'])
        else:
            e['action'] = item.get('action')
            if 'target' in item:
                e['target'] = item['target']
            if 'accel' in item:
                e['accel'] = item['accel']
        return e

    bar = []
    for item in menus.get((0, 0), []):
        if ':section' in item:
            for top in menus.get(tuple(item[':section']), []):
                bar.append(entry(top))
        else:
            bar.append(entry(item))
    print(json.dumps(bar, ensure_ascii=False))


try:
    main()
except GLib.Error:
    print('null')  # the bar was being replaced while it was read
