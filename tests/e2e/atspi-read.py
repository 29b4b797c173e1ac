#!/usr/bin/env python3
# Prints what a screen reader reads of an application process through AT-SPI, as JSON:
# {"trees": [{name, items: [{name, attributes, states}]}], "toolbars": [[button names]],
#  "tablists": [{name, tabs: [{name, states}]}], "grids": [{name, attributes}]}.
# Answers null while the process has no accessible application yet. Usage: atspi-read.py PID
import json
import sys

import pyatspi

STATES = {pyatspi.STATE_SELECTED: 'selected', pyatspi.STATE_EXPANDED: 'expanded',
          pyatspi.STATE_EXPANDABLE: 'expandable', pyatspi.STATE_FOCUSED: 'focused',
          pyatspi.STATE_FOCUSABLE: 'focusable'}


def states(acc):
    have = acc.getState()
    return sorted(name for state, name in STATES.items() if have.contains(state))


def attributes(acc):
    out = {}
    for pair in acc.getAttributes() or []:
        key, _, value = pair.partition(':')
        out[key] = value
    return out


def children(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child


def walk(acc, found, depth=0):
    if depth > 60:
        return
    role = acc.getRole()
    if role == pyatspi.ROLE_TREE or role == pyatspi.ROLE_TREE_TABLE:
        items = [{'name': c.name, 'attributes': {k: v for k, v in attributes(c).items()
                                                  if k in ('level', 'posinset', 'setsize')},
                  'states': states(c)} for c in children(acc) if c.getRole() == pyatspi.ROLE_TREE_ITEM]
        found['trees'].append({'name': acc.name, 'items': items})
        return
    if role == pyatspi.ROLE_TOOL_BAR:
        names = []
        stack = [acc]
        while stack:
            node = stack.pop(0)
            for c in children(node):
                if c.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON):
                    names.append(c.name)
                else:
                    stack.append(c)
        found['toolbars'].append(names)
        return
    if role == pyatspi.ROLE_PAGE_TAB_LIST:
        tabs = [{'name': c.name, 'states': states(c)} for c in children(acc) if c.getRole() == pyatspi.ROLE_PAGE_TAB]
        found['tablists'].append({'name': acc.name, 'tabs': tabs})
        return
    if role == pyatspi.ROLE_TABLE:
        attrs = attributes(acc)
        if 'rowcount' in attrs or 'colcount' in attrs:
            found['grids'].append({'name': acc.name, 'attributes': {k: attrs[k] for k in ('rowcount', 'colcount') if k in attrs}})
    for c in children(acc):
        walk(c, found, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        found = {'trees': [], 'toolbars': [], 'tablists': [], 'grids': []}
        walk(app, found)
        print(json.dumps(found))
        return
    print('null')


main()
