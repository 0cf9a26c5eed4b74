# Starts a live page from the Audio tab through the accessibility bus, as a screen reader user would, and
# waits until the progress bar named "Input level" reads at least the given value; exits 0 once it does.
import sys
import time

import pyatspi


def find(role, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        found = pyatspi.findDescendant(app, lambda a: a.getRoleName() == role and a.name == name)
        if found is not None:
            return found
    return None


def wait_for(role, name, deadline):
    while time.time() < deadline:
        found = find(role, name)
        if found is not None:
            return found
        time.sleep(0.2)
    print("not on the bus:", role, repr(name))
    return None


def act(accessible, wanted):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in wanted:
            action.doAction(i)
            return True
    print("no action", wanted, "on", repr(accessible.name))
    return False


def main():
    least = float(sys.argv[1])
    deadline = time.time() + float(sys.argv[2] if len(sys.argv) > 2 else 30)
    tab = wait_for("page tab", "Audio", deadline)
    if tab is None or not act(tab, ("press", "click", "switch", "select", "activate")):
        return 1
    button = wait_for("push button", "Broadcast Audio", deadline)
    if button is None or not act(button, ("press", "click")):
        return 1
    meter = wait_for("progress bar", "Input level", deadline)
    if meter is None:
        return 1
    value = meter.queryValue()
    while time.time() < deadline:
        if value.currentValue >= least:
            print("Input level", value.currentValue, "of", value.minimumValue, "-", value.maximumValue)
            return 0
        time.sleep(0.1)
    print("Input level stayed at", value.currentValue)
    return 1


sys.exit(main())
