# Reads the station's windows as a screen reader does, over the accessibility bus: the setup dialog (then
# fills in the server's address and presses OK), the main window's three tabs and the recording options
# dialog. Every edit, list or combo box that shows must be named (its own name, or a label it is labelled
# by), and the controls in `EXPECTED` by their captions; the status bar says the station is connected.
# Exits 0 only when all hold.
import sys
import threading
import time

import pyatspi

from atspi_lookup import wait_for

# Caption of each control that must carry it, by the window it is in.
EXPECTED = {
    "Paging Station Setup": ["Halvorix Server IP/Host Name: ", "Halvorix Paging Server Port (default 17345):"],
    "Configuration": ["Halvorix IP Address/Computer Name:", "Halvorix Paging Station Port:", "Halvorix Paging UDP Port:"],
    "Selected Zones": ["Select Zones To Send Page To:"],
    "Audio": ["File:"],
    "Sound Recording Options": ["Select sound card to use for recording:"],
}
TAKES_TEXT_OR_CHOICE = ("text", "password text", "combo box", "list", "list box", "table", "tree table", "tree",
                        "spin button", "slider", "check box", "radio button")


def labels_of(accessible):
    texts = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            texts += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return texts


def says_what_for(accessible):
    # A combo box's name is its current entry: that says what is chosen, not what the box is for.
    if accessible.getRoleName() == "combo box":
        return None
    return accessible.name if accessible.name and accessible.name.strip() else None


def check_window(root, captions):
    """Every showing control that takes text or a choice is named; each caption names one of them."""
    good = True
    spoken = []
    for control in pyatspi.findAllDescendants(root, lambda a: a.getRoleName() in TAKES_TEXT_OR_CHOICE):
        states = control.getState()
        if not (states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_FOCUSABLE)):
            continue
        name, labels = says_what_for(control), labels_of(control)
        spoken.append((name, labels))
        print(" ", control.getRoleName(), "named", repr(control.name), "labelled by", labels)
        if name is None and not labels:
            print("NAMELESS:", control.getRoleName(), repr(control.name))
            good = False
    for caption in captions:
        if not any(name == caption or caption in labels for name, labels in spoken):
            print("NOT NAMED BY:", repr(caption))
            good = False
    return good


def do_action(action, index):
    try:
        action.doAction(index)
    except Exception:
        pass  # the answer never came: the action opened a modal dialog, which is what is read next


def run_action(accessible, wanted):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in wanted:
            # An action that opens a modal dialog answers only once the dialog has closed.
            threading.Thread(target=do_action, args=(action, i), daemon=True).start()
            return True
    print("no action", wanted, "on", accessible.getRoleName(), repr(accessible.name))
    return False


def press(root, name, deadline):
    button = wait_for("push button", name, deadline, root)
    return button is not None and run_action(button, ("press", "click"))


def setup_dialog(address, deadline):
    dialog = wait_for("dialog", "Paging Station Setup", deadline)
    if dialog is None:
        return False
    print("Paging Station Setup")
    good = check_window(dialog, EXPECTED["Paging Station Setup"])
    edit = next((e for e in pyatspi.findAllDescendants(dialog, lambda a: a.getRoleName() == "text")
                 if "Halvorix Server IP/Host Name: " in labels_of(e) + [e.name]), None)
    if edit is None:
        return False
    edit.queryEditableText().setTextContents(address)
    return press(dialog, "OK", deadline) and good


def window_of(accessible):
    while accessible.parent is not None and accessible.getRoleName() not in ("frame", "dialog", "window"):
        accessible = accessible.parent
    return accessible


def main_window_tabs(deadline):
    good = True
    for tab_name in ("Configuration", "Selected Zones", "Audio"):
        tab = wait_for("page tab", tab_name, deadline)
        if tab is None or not run_action(tab, ("press", "click", "switch", "select", "activate")):
            return False
        # The tab's controls show a moment after the switch reaches the window.
        while not tab.getState().contains(pyatspi.STATE_SHOWING) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        print(tab_name)
        good = check_window(window_of(tab), EXPECTED[tab_name]) and good
    return good


def connection_status(address, deadline):
    """The status bar's panel is read as the connection's state, and it says the station is connected."""
    wanted = "Connected to " + address + ":"
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            panel = app and pyatspi.findDescendant(
                app, lambda a: a.getRoleName() == "label" and a.description == "Connection to the paging server")
            if panel is not None and panel.name.startswith(wanted):
                print("Connection status:", repr(panel.name))
                return True
        time.sleep(0.2)
    print("NOT READ: a label described as the connection to the paging server, named", repr(wanted + "PORT"))
    return False


def recording_options(deadline):
    item = wait_for("menu item", "Options...", deadline)
    if item is None or not run_action(item, ("press", "click", "activate", "trigger")):
        return False
    dialog = wait_for("dialog", "Sound Recording Options", deadline)
    if dialog is None:
        return False
    print("Sound Recording Options")
    good = check_window(dialog, EXPECTED["Sound Recording Options"])
    return press(dialog, "Cancel", deadline) and good


def main():
    address = sys.argv[1]
    deadline = time.time() + float(sys.argv[2] if len(sys.argv) > 2 else 60)
    good = setup_dialog(address, deadline)
    good = main_window_tabs(deadline) and good
    good = connection_status(address, deadline) and good
    good = recording_options(deadline) and good
    print("all held" if good else "some control is not named as it should be")
    return 0 if good else 1


sys.exit(main())
