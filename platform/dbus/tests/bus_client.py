"""A program of the user that drives objects on the session bus, step by step.

    bus_client.py <service> '<steps as JSON>'

Each step is {"path": ..., "member": ..., "args": [...], "signature": "..."} (a path "$n" is
the result of step n, and so does such an argument), or {"do": "has-name"} / {"do": "wait-gone"} for the service's name on
the bus. Each step prints one JSON line: {"ok": result} or {"error": name, "message": text}.
"""
import json
import sys
import time

import dbus


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.ObjectPath, dbus.String)):
        return str(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def earlier(value, results):
    """"$n" stands for the result of step n."""
    if isinstance(value, str) and value.startswith("$") and value[1:].isdigit():
        return results[int(value[1:])]
    return value


def main():
    service = sys.argv[1]
    steps = json.loads(sys.argv[2])
    bus = dbus.SessionBus()
    results = []
    for step in steps:
        action = step.get("do", "call")
        if action == "has-name":
            out = {"ok": bool(bus.name_has_owner(service))}
        elif action == "wait-gone":
            deadline = time.time() + 20
            while bus.name_has_owner(service) and time.time() < deadline:
                time.sleep(0.05)
            out = {"ok": not bus.name_has_owner(service)}
        else:
            path = earlier(step["path"], results)
            try:
                method = bus.get_object(service, path).get_dbus_method(step["member"])
                args = [earlier(arg, results) for arg in step.get("args", [])]
                if "signature" in step:
                    value = method(*args, signature=step["signature"])
                else:
                    value = method(*args)
                out = {"ok": plain(value)}
            except dbus.exceptions.DBusException as error:
                out = {"error": error.get_dbus_name(), "message": error.get_dbus_message()}
        results.append(out.get("ok"))
        print(json.dumps(out), flush=True)


if __name__ == "__main__":
    main()
