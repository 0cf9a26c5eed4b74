# Starts a live page from the Audio tab through the accessibility bus, as a screen reader user would, and
# waits until the progress bar named "Input level" reads at least the given value; exits 0 once it does.
import sys
import time

from atspi_lookup import act, wait_for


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
