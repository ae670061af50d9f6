#!/usr/bin/python3
# Listens on the accessibility bus as a screen reader does and prints, one a
# line, each event that a program of process `pid` sends and that a screen
# reader may present although its object does not have the keyboard:
#   type <TAB> role of the object <TAB> detail1 <TAB> name of the object
# It prints "listening" once it is registered for them.
#
# With --tree it prints instead what a screen reader finds in that program's
# windows, one object a line, and ends:
#   role <TAB> name <TAB> description <TAB> value (empty without one)
import sys

import pyatspi

EVENTS = (
    "object:state-changed:showing",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "object:text-changed:insert",
    "object:announcement",
)


def print_tree(pid):
    def walk(node):
        try:
            value = node.queryValue().currentValue
            value = f"{value:g}"
        except NotImplementedError:
            value = ""
        fields = (node.getRoleName(), node.name, node.description, value)
        print("\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields), flush=True)
        for child in node:
            if child is not None:
                walk(child)

    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is not None and application.get_process_id() == pid:
            walk(application)


def main():
    if sys.argv[1] == "--tree":
        print_tree(int(sys.argv[2]))
        return
    pid = int(sys.argv[1])

    def heard(event):
        try:
            source = event.source
            if source.get_process_id() != pid:
                return
            fields = (event.type, source.getRoleName(), str(event.detail1), source.name)
        except Exception:  # the object went before it could be asked
            return
        print("\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields), flush=True)

    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    print("listening", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
