"""The terminal engines the checker knows: how each is installed and started at 80 x 25
with a command of ours inside, and whether its cells can be read (a pipe engine, fed the
program's bytes by the checker) or only seen (an X window, compared in pixels)."""


class Engine:
    def __init__(self, name, kind, packages, argv=None, label=None, term=None, env=None,
                 dbus=False, npm=None, settle=0.25, visible=True):
        self.name = name
        self.kind = kind            # "x" (a window under Xvfb) or "pipe" (cells read directly)
        self.packages = packages    # Debian packages
        self.npm = npm              # npm packages (pipe engines under node)
        self.argv = argv            # a function of the inner command: the engine's command line
        self.label = label or name
        self.term = term            # the TERM a user of the engine has (pipe engines set none)
        self.env = env or {}
        self.dbus = dbus            # needs a session bus of its own
        self.settle = settle        # seconds the engine may take to show what it was sent
        self.visible = visible      # False: its window stays black under Xvfb here, so only
        #                             its answers, its cursor reports and the bytes are had


def _xterm(cmd):
    return ["xterm", "-geometry", "80x25", "-e"] + cmd


def _urxvt(cmd):
    return ["urxvt", "-geometry", "80x25", "-e"] + cmd


def _pterm(cmd):
    return ["pterm", "-geometry", "80x25", "-e"] + cmd


def _st(cmd):
    return ["stterm", "-g", "80x25", "-e"] + cmd


def _mlterm(cmd):
    return ["mlterm", "-g", "80x25", "-e"] + cmd


def _zutty(cmd):
    return ["zutty", "-geometry", "80x25", "-e"] + cmd


def _kitty(cmd):
    return ["kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
            "-o", "remember_window_size=no", "-o", "placement_strategy=top-left",
            "-o", "window_padding_width=0"] + cmd


def _alacritty(cmd):
    return ["alacritty", "-o", "window.dimensions.columns=80", "-o",
            "window.dimensions.lines=25", "-e"] + cmd


def _gnome(cmd):
    return ["gnome-terminal", "--wait", "--geometry=80x25", "--"] + cmd


def _xfce(cmd):
    return ["xfce4-terminal", "--disable-server", "--geometry=80x25", "-x"] + cmd


def _konsole(cmd):
    return ["konsole", "--separate", "--nofork", "--hide-menubar", "--hide-tabbar",
            "-p", "TerminalColumns=80", "-p", "TerminalRows=25", "-e"] + cmd


def _terminology(cmd):
    return ["terminology", "--geometry=80x25", "-e"] + cmd


def _crt(cmd):
    return ["cool-retro-term", "-e"] + cmd


ENGINES = {e.name: e for e in [
    Engine("xterm", "x", ["xterm"], _xterm, "xterm 379", "xterm"),
    Engine("urxvt", "x", ["rxvt-unicode"], _urxvt, "rxvt-unicode 9.30", "rxvt-unicode-256color"),
    Engine("pterm", "x", ["pterm"], _pterm, "PuTTY 0.78 (pterm)", "xterm"),
    Engine("st", "x", ["stterm"], _st, "st 0.9", "st-256color"),
    Engine("mlterm", "x", ["mlterm"], _mlterm, "mlterm 3.9", "xterm"),
    Engine("zutty", "x", ["zutty"], _zutty, "zutty 0.14", "xterm-256color", settle=0.4),
    Engine("kitty", "x", ["kitty"], _kitty, "kitty 0.26", "xterm-kitty", settle=0.4),
    Engine("alacritty", "x", ["alacritty"], _alacritty, "alacritty 0.11", "alacritty",
           settle=0.4),
    Engine("vte", "x", ["gnome-terminal"], _gnome, "VTE 0.70 (GNOME Terminal 3.46)",
           "xterm-256color", dbus=True, settle=0.4),
    Engine("xfce4-terminal", "x", ["xfce4-terminal"], _xfce, "VTE 0.70 (xfce4-terminal 1.0)",
           "xterm-256color", dbus=True, settle=0.4),
    Engine("konsole", "x", ["konsole"], _konsole, "Konsole 22.12", "xterm-256color",
           env={"QT_QPA_PLATFORM": "xcb"}, dbus=True, settle=0.4),
    Engine("terminology", "x", ["terminology"], _terminology, "terminology 1.13",
           "xterm-256color", env={"ELM_DISPLAY": "x11", "ELM_ACCEL": "none"}, dbus=True,
           settle=0.5, visible=False),
    Engine("cool-retro-term", "x", ["cool-retro-term"], _crt, "cool-retro-term 1.2",
           "xterm", env={"QT_QPA_PLATFORM": "xcb"}, settle=0.6, visible=False),
    Engine("libvterm", "pipe", ["libvterm-dev", "gcc", "pkg-config"], label="libvterm 0.1.4",
           term="xterm-256color"),
    Engine("xtermjs", "pipe", [], npm=["@xterm/headless@6"],
           label="xterm.js 6.0 (headless)", term="xterm-256color"),
]}

# What every X engine needs besides itself.
# Not x11-utils: on Debian 12 it and luit (which the e2e tests use) take each other away.
X_PACKAGES = ["xvfb", "xdotool", "x11-apps", "x11-xserver-utils", "dbus-x11",
              "xauth", "fonts-dejavu-core", "xfonts-base", "libgl1-mesa-dri"]
