"""The three applications as the user meets them: the answers of the worked examples,
the files they give (written out here by hand, not taken from the program), and a
checker for any application file."""

import harness as h

KINDS = ("Artist", "Courier", "Distro")
FILE_NAMES = {"Artist": "ZIK-APP.ART", "Courier": "ZIK-APP.CUR", "Distro": "ZIK-APP.DIS"}
# Menu keys from the highlighted Artist to each kind.
MENU_KEYS = {"Artist": [], "Courier": [h.DOWN], "Distro": [h.UP]}

GROUP_BANNER = " " * 23 + ".∙°ZiK aPPLiCaTioN°∙."
KIND_BANNERS = {
    "Artist": " " * 23 + "°∙.    ·aRTiST·   .∙°",
    "Distro": " " * 23 + "°∙.    ·diSTRo·   .∙°",
    "Courier": " " * 23 + "°∙.   ·CouRieR·   .∙°",
}
LABEL_FIELDS = {
    "Artist": ["               HaNDLe ·· ", "            ReaL∙NaMe ·· ",
               "           BiRTH∙dAtE ·· ", "            HoMe∙FoNe ·· ",
               "      PeRSoNaL∙aFFiLS ·· ", "           eXPeRieNCe ·· ",
               "      WHy∙You∙WaNT∙iN ·· ", "     BoaRD∙ReFeReNCeS ·· ",
               "     ReFeReNCe∙NuMBeR ·· ", "       uSeR∙ReFeReNCe ·· ",
               "           LaST∙WoRDS ·· "],
    "Distro": ["               HaNDLe ·· ", "            ReaL∙NaMe ·· ",
               "           BiRTH∙dAtE ·· ", "            HoMe∙FoNe ·· ",
               "           BoaRD∙NaMe ·· ", "         BoaRD∙NuMBer ·· ",
               "      NuMBeR∙oF∙uSErS ·· ", "        WHeRe∙iT'S∙aT ·· ",
               "         boaRD∙aFFiLS ·· ", "       CaN∙Ya∙CaLL∙LD ·· ",
               "             AnY∙NeTS ·· ", "       NeeD∙a∙CouRiER ·· "],
    "Courier": ["               HaNDLe ·· ", "            ReaL∙NaMe ·· ",
                "           BiRTH∙dAtE ·· ", "            HoMe∙FoNe ·· ",
                "     BoaRD∙ReFeReNCeS ·· ", "     ReFeReNCe∙NuMBeR ·· ",
                "       uSeR∙ReFeReNCe ·· ", "      LD CaLLiNG aRea ·· "],
}
# Answers per page, in the order they are typed.
PAGES = {"Artist": (4, 3, 4), "Distro": (4, 4, 4), "Courier": (4, 4)}

EXAMPLE_ANSWERS = {
    "Artist": ["Pixel", "Ann Example", "01/02/75", "555 123 45", "none", "3 years",
               "to draw more", "Example Board", "555 123 99", "Sysop", "bye"],
    "Distro": ["Sample", "Jane Doe", "01/02/75", "555 123 45", "Example Board", "555 123 99",
               "120", "Springfield", "none", "yes", "none", "no"],
    "Courier": ["Sample", "Jane Doe", "01/02/75", "555 123 45", "Example Board", "555 123 99",
                "Pat Example", "212"],
}
EXAMPLE_SIZES = {"Artist": 483, "Distro": 504, "Courier": 383}

# The files of the worked examples, line by line as they read.
EXAMPLE_FILES_TEXT = {
    "Artist": """
                       .∙°ZiK aPPLiCaTioN°∙.
                       °∙.    ·aRTiST·   .∙°


               HaNDLe ·· Pixel
            ReaL∙NaMe ·· Ann Example
           BiRTH∙dAtE ·· 01/02/75
            HoMe∙FoNe ·· 555 123 45
      PeRSoNaL∙aFFiLS ·· none
           eXPeRieNCe ·· 3 years
      WHy∙You∙WaNT∙iN ·· to draw more
     BoaRD∙ReFeReNCeS ·· Example Board
     ReFeReNCe∙NuMBeR ·· 555 123 99
       uSeR∙ReFeReNCe ·· Sysop
           LaST∙WoRDS ·· bye
""",
    "Distro": """
                       .∙°ZiK aPPLiCaTioN°∙.
                       °∙.    ·diSTRo·   .∙°


               HaNDLe ·· Sample
            ReaL∙NaMe ·· Jane Doe
           BiRTH∙dAtE ·· 01/02/75
            HoMe∙FoNe ·· 555 123 45
           BoaRD∙NaMe ·· Example Board
         BoaRD∙NuMBer ·· 555 123 99
      NuMBeR∙oF∙uSErS ·· 120
        WHeRe∙iT'S∙aT ·· Springfield
         boaRD∙aFFiLS ·· none
       CaN∙Ya∙CaLL∙LD ·· yes
             AnY∙NeTS ·· none
       NeeD∙a∙CouRiER ·· no
""",
    "Courier": """
                       .∙°ZiK aPPLiCaTioN°∙.
                       °∙.   ·CouRieR·   .∙°


               HaNDLe ·· Sample
            ReaL∙NaMe ·· Jane Doe
           BiRTH∙dAtE ·· 01/02/75
            HoMe∙FoNe ·· 555 123 45
     BoaRD∙ReFeReNCeS ·· Example Board
     ReFeReNCe∙NuMBeR ·· 555 123 99
       uSeR∙ReFeReNCe ·· Pat Example
      LD CaLLiNG aRea ·· 212
""",
}


def example_file(kind):
    """The worked example's file in bytes: CP437, CR LF after every line."""
    lines = EXAMPLE_FILES_TEXT[kind].split("\n")[:-1]  # line 1 is empty
    data = b"".join(line.encode("cp437") + b"\r\n" for line in lines)
    assert len(data) == EXAMPLE_SIZES[kind], "%s example transcribed as %d bytes" % (kind, len(data))
    return data


def header(kind):
    return b"\r\n" + GROUP_BANNER.encode("cp437") + b"\r\n" + \
        KIND_BANNERS[kind].encode("cp437") + b"\r\n\r\n\r\n"


def kind_of_file(name):
    for kind, file_name in FILE_NAMES.items():
        if file_name == name:
            return kind
    return None


def check_application_file(name, data):
    """Problems with an application file (empty list when it is well formed): the fixed
    texts exact, one answer per line, the right number of lines, CR LF after each, and
    answers that line entry can give (at most 255 bytes, no CR, cut as the first field)."""
    kind = kind_of_file(name)
    if kind is None:
        return ["unexpected file %r" % name]
    if data == b"":
        return []
    problems = []
    head = header(kind)
    if not data.startswith(head):
        return ["%s: header is %r, expected %r" % (name, data[:len(head)], head)]
    pos = len(head)
    for line, label in enumerate(LABEL_FIELDS[kind], start=6):
        field = label.encode("cp437")
        if data[pos:pos + len(field)] != field:
            return problems + ["%s line %d: label field %r, expected %r" % (
                name, line, data[pos:pos + len(field)], field)]
        pos += len(field)
        end = data.find(b"\r\n", pos)
        if end < 0:
            return problems + ["%s line %d: no CR LF at the end" % (name, line)]
        value = data[pos:end]
        pos = end + 2
        if len(value) > 255:
            problems.append("%s line %d: answer of %d bytes" % (name, line, len(value)))
        if b"\r" in value:
            problems.append("%s line %d: CR inside the answer %r" % (name, line, value))
        # An answer that starts with a blank or holds a comma can only come from a quoted
        # text, which ends at the next double quote.
        if (value[:1] in (b" ", b"\t", b"\n") or b"," in value) and b'"' in value:
            problems.append("%s line %d: answer %r cannot be cut from a typed line" % (
                name, line, value))
    if pos != len(data):
        problems.append("%s: %d bytes after the last answer line: %r" % (
            name, len(data) - pos, data[pos:pos + 40]))
    return problems


def whole_run(kind, answers, prompt_keys=None):
    """Steps from the intro to the end: answers typed (each checked before its Enter),
    a key at each prompt."""
    prompts = iter(prompt_keys or [])

    def prompt():
        k = next(prompts, b"x")
        return h.esc() if k == h.ESC else [h.keys(k)]

    steps = prompt()  # the intro
    steps += [h.keys(k) for k in MENU_KEYS[kind]] + [h.keys(h.ENTER)]
    i = 0
    for page in PAGES[kind]:
        for _ in range(page):
            steps += h.answer(answers[i])
            i += 1
        steps += prompt()  # after each page; the last one after the file is written
    steps += prompt()      # after the completion page
    for _ in range(3):
        steps += prompt()  # the exit screens
    return steps
