-- WirePlumber quits when it cannot reach D-Bus, which its device monitors and the flatpak
-- portal need; a test server has no hardware and no session bus, so they are switched off.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
