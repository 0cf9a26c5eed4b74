# Presses the enabled push button of this exact name in any application on the accessibility bus, as
# a screen reader would; exits 0 once pressed, 1 when none turned up within the time limit.
import sys
import time

import pyatspi


def find_button(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for button in pyatspi.findAllDescendants(app, lambda a: a.getRoleName() == "push button" and a.name == name):
            if button.getState().contains(pyatspi.STATE_ENABLED):
                return button
    return None


def main():
    name = sys.argv[1]
    deadline = time.time() + float(sys.argv[2] if len(sys.argv) > 2 else 20)
    while time.time() < deadline:
        button = find_button(name)
        if button is not None:
            action = button.queryAction()
            for i in range(action.nActions):
                if action.getName(i).lower() in ("press", "click"):
                    action.doAction(i)
                    print("pressed", name)
                    return 0
        time.sleep(0.2)
    print("no enabled button", name)
    return 1


sys.exit(main())
