-- No Bluetooth without a session bus: see main.lua.d/60-orvane-test.lua.
bluez_monitor.enabled = false
