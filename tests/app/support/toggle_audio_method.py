# Toggles the Audio tab's method radio buttons through the accessibility bus, as switch access does, and
# checks that the file edit (named by its "File:" label) and "Browse..." follow; exits 0 only when all hold.
import sys
import time

import pyatspi

from atspi_lookup import act, wait_for


def enabled(accessible):
    states = accessible.getState()
    return states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)


def select_audio_tab(deadline):
    tab = wait_for("page tab", "Audio", deadline)
    if tab is None:
        print("no page tab Audio")
        return False
    return act(tab, ("press", "click", "switch", "select", "activate"))


def wait_state(controls, want, deadline):
    # The bus delivers the window's state a moment after the action ran.
    while True:
        now = {name: enabled(control) for name, control in controls.items()}
        if all(v == want for v in now.values()) or time.time() >= deadline:
            return now
        time.sleep(0.1)


def toggle_and_check(radio_name, want, controls, deadline):
    radio = wait_for("radio button", radio_name, deadline)
    if radio is None:
        print("no radio button", repr(radio_name))
        return False
    if not act(radio, ("toggle",)):
        print("no toggle action on", repr(radio_name))
        return False
    now = wait_state(controls, want, min(deadline, time.time() + 5))
    checked = radio.getState().contains(pyatspi.STATE_CHECKED)
    print("after toggling", repr(radio_name), "checked", checked, "enabled", now)
    return checked and all(v == want for v in now.values())


def main():
    deadline = time.time() + float(sys.argv[1] if len(sys.argv) > 1 else 30)
    if not select_audio_tab(deadline):
        return 1
    controls = {"File:": wait_for("text", "File:", deadline), "Browse...": wait_for("push button", "Browse...", deadline)}
    for name, control in controls.items():
        if control is None:
            print("not on the bus:", repr(name))
            return 1
    before = {name: enabled(control) for name, control in controls.items()}
    print("before", before)
    if any(before.values()):
        return 1
    if not toggle_and_check("Send Audio File", True, controls, deadline):
        return 1
    if not toggle_and_check("Real-Time Broadcast", False, controls, deadline):
        return 1
    print("all held")
    return 0


sys.exit(main())
