# Finding controls on the accessibility bus and using their actions, as a screen reader does: shared by
# the scripts beside this file that drive the station over the bus.
import time

import pyatspi


def find(role, name, root=None):
    roots = [root] if root is not None else [app for app in pyatspi.Registry.getDesktop(0) if app is not None]
    for r in roots:
        found = pyatspi.findDescendant(r, lambda a: a.getRoleName() == role and a.name == name)
        if found is not None:
            return found
    return None


def wait_for(role, name, deadline, root=None):
    while time.time() < deadline:
        found = find(role, name, root)
        if found is not None:
            return found
        time.sleep(0.2)
    print("not on the bus:", role, repr(name))
    return None


def act(accessible, wanted):
    """Runs the first action whose name is one of `wanted`; False when it has none."""
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in wanted:
            action.doAction(i)
            return True
    names = [action.getName(i) for i in range(action.nActions)]
    print("no action", wanted, "on", accessible.getRoleName(), repr(accessible.name), "- it has", names)
    return False
