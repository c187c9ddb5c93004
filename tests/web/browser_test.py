#!/usr/bin/python3
"""The guest page in headless Chromium, as guests at a party use it: the
real cuedeck-web on a temporary drive, two phones (390x844, touch) with
browser profiles of their own, and a third browser that runs no
JavaScript. Songs go in through the page's button and its plain form; the
page must show their tags' titles and the guests' nicknames as text, keep
"Playing now" in view after ten uploads, keep long queues readable, say
when the jukebox has stopped (the real service, stopped mid-song) or
cannot be reached, pass axe-core's accessibility check in each of its
states and both themes; the poster's QR code, read with zbarimg, must give
the page's URL. Screenshots are left in ARTEFACT_DIR.

    browser_test.py BIN_DIR SOURCE_DIR ARTEFACT_DIR

Chromium and its driver are found on PATH, or through CUEDECK_CHROMIUM
and CUEDECK_CHROMEDRIVER; axe-core where scripts/ensure-deps.sh puts it,
or through CUEDECK_AXE.
"""
import base64
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import (ElementNotInteractableException, NoSuchElementException,
                                        StaleElementReferenceException, WebDriverException)
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

AXE_DEFAULT = "/usr/local/lib/cuedeck-test/node_modules/axe-core/axe.min.js"
PHONE = {"width": 390, "height": 844, "pixelRatio": 3.0, "touch": True}
PHONE_AGENT = ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/120.0 Mobile Safari/537.36")
NASTY_NICKNAME = '<img src=x onerror=cdPw=1>'

# Songs with tags as phones keep them: ID3v2.3 in UTF-16 and ID3v2.4 in
# UTF-8, titles and artists in Cyrillic and with accents; each its own
# tone, since the same audio twice is a duplicate.
TAGGED = [
    ("AUD-20240612-WA0007.mp3", "Что-то хорошее", "Сергей Ёлкин", 3, 660),
    ("track01.mp3", "Déjà vu à Paris", "Zoë Ångström", 4, 698),
]
HOST_SECRET = "party-host-2468"


def find_program(setting, names):
    path = os.environ.get(setting)
    if path:
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    sys.exit(f"browser test: none of {names} on PATH; install chromium and chromium-driver "
             f"(scripts/ensure-deps.sh) or set {setting}")


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2_tag(title, artist, version):
    if version == 3:
        def frame(frame_id, text):
            body = b"\x01\xff\xfe" + text.encode("utf-16-le")
            return frame_id + len(body).to_bytes(4, "big") + b"\0\0" + body
    else:
        def frame(frame_id, text):
            body = b"\x03" + text.encode("utf-8")
            return frame_id + synchsafe(len(body)) + b"\0\0" + body
    frames = frame(b"TIT2", title) + frame(b"TPE1", artist)
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(frames)) + frames


class Songs:
    """Test songs: tones from the project's fixture script, some tagged."""

    def __init__(self, source_dir, folder):
        self.tone_script = os.path.join(source_dir, "tests", "fixtures", "make-tone-mp3.sh")
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def tone(self, name, seconds=1, freq=440, title=None):
        path = os.path.join(self.folder, name)
        args = [self.tone_script, str(seconds), path, str(freq)] + ([title] if title else [])
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return path

    def tagged(self, name, title, artist, version, freq=660):
        path = self.tone(name, 1, freq)
        with open(path, "rb") as plain:
            audio = plain.read()
        with open(path, "wb") as out:
            out.write(id3v2_tag(title, artist, version) + audio)
        return path


class Page:
    """One cuedeck-web on a drive of its own."""

    def __init__(self, bin_dir, work, log, extra=None, service_runs=True):
        self.drive = os.path.join(work, "drive_c", "mp3serv")
        os.makedirs(os.path.join(self.drive, "upload"), exist_ok=True)
        os.makedirs(os.path.join(self.drive, "playing"), exist_ok=True)
        # A running service's run lock, so the page counts the jukebox as
        # running; a page beside the real service leaves it to the service.
        self.run_lock = None
        if service_runs:
            self.run_lock = open(os.path.join(self.drive, ".cuedeck-run"), "w")
            fcntl.lockf(self.run_lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": work,
            "CUEDECK_DRIVE_C": os.path.join(work, "drive_c"),
            "CUEDECK_WEB_LISTEN": "127.0.0.1:0",
            "CUEDECK_WEB_KEEP_FREE_MB": "0",
            "CUEDECK_SETTLE_SECONDS": "0",
            "CUEDECK_WEB_STATE": os.path.join(work, "state"),
            # Songs straight into the upload folder, where these cases look
            # for them; the fair share's case turns it on.
            "CUEDECK_WEB_FAIR_SHARE": "off",
            # Every phone of this party is on the loopback address.
            "CUEDECK_WEB_PER_ADDRESS": "1000",
            "CUEDECK_WEB_PER_ADDRESS_HOUR": "1000",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.environment[name] = os.environ[name]
        self.environment.update(extra or {})
        self.server = subprocess.Popen([os.path.join(bin_dir, "cuedeck-web")], env=self.environment,
                                       stdout=subprocess.PIPE, stderr=log, text=True)
        self.url = self._read_url()

    def _read_url(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.server.stdout.readline()
            if not line:
                break
            match = re.match(r"\s*(http://\S+)", line)
            if match:
                return match.group(1)
        self.server.kill()
        raise RuntimeError("cuedeck-web printed no URL")

    def history(self, lines):
        with open(os.path.join(self.drive, "history.txt"), "wb") as history:
            history.write("".join(line + "\r\n" for line in lines).encode("cp437"))

    def stop(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=10)
        if self.run_lock:
            self.run_lock.close()
            self.run_lock = None


def open_browser(chromium, chromedriver, profile, phone=True, javascript=True):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1000,1200", "--lang=en-GB", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if phone:
        options.add_experimental_option("mobileEmulation", {"deviceMetrics": PHONE, "userAgent": PHONE_AGENT})
    if not javascript:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root.
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    browser.set_page_load_timeout(30)
    browser.set_script_timeout(30)
    return browser


# What Chromium says when an element was replaced while it was being read:
# the page redraws its lists every two seconds, and a form's answer is a
# new page.
REPLACED_MESSAGES = ("does not belong to the document", "no node with given id", "node is detached")


def replaced_while_read(error):
    # A button caught in the middle of the redraw cannot take a key yet.
    return isinstance(error, (NoSuchElementException, StaleElementReferenceException,
                              ElementNotInteractableException)) or (
        isinstance(error, WebDriverException) and any(m in (error.msg or "").lower() for m in REPLACED_MESSAGES))


def wait_for(browser, condition, what, seconds=20):
    """condition(browser)'s first true value; an element replaced while
    it is read is looked for again, any other error ends the wait."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        try:
            result = condition(browser)
            if result:
                return result
        except WebDriverException as error:
            if not replaced_while_read(error):
                raise
            last = error
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}") from last
        time.sleep(0.1)


def read_again(browser, read, seconds=10):
    """read(browser), read again while what it reads is being replaced."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return read(browser)
        except WebDriverException as error:
            if not replaced_while_read(error) or time.monotonic() > deadline:
                raise
        time.sleep(0.05)


def act_on(browser, find, act, what, seconds=20):
    """act(element) on the element find(browser) gives, both again when the
    redraw replaced the element between the finding and the act."""
    def attempt(b):
        element = find(b)
        return (act(element),) if element is not None else None
    return wait_for(browser, attempt, what, seconds)[0]


def first_of(elements):
    return elements[0] if elements else None


def button_of_song(text, button):
    """The button of the first song in the queue whose text holds text."""
    def find(browser):
        songs = [li for li in browser.find_elements(By.CSS_SELECTOR, "#queue li") if text in li.text]
        return songs[0].find_element(By.XPATH, f".//button[text()='{button}']") if songs else None
    return find


def text_of(browser, element_id):
    return read_again(browser, lambda b: b.find_element(By.ID, element_id).text)


def texts(browser, selector):
    return read_again(browser, lambda b: [element.text for element in b.find_elements(By.CSS_SELECTOR, selector)])


def contents(browser, selector):
    """The texts of elements, also those folded away out of sight."""
    return browser.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).map((e) => e.textContent)", selector)


def add_through_button(browser, path):
    """As a guest does: the file chosen in the picker the big button opens."""
    before = len(browser.find_elements(By.CSS_SELECTOR, "#results .result"))
    browser.find_element(By.ID, "songs").send_keys(path)
    wait_for(browser, lambda b: len(b.find_elements(By.CSS_SELECTOR, "#results .result")) > before,
             f"the result for {os.path.basename(path)}")
    return read_again(browser, lambda b: b.find_elements(By.CSS_SELECTOR, "#results .latest .result")[-1].text)


def in_viewport(browser, element_id):
    return browser.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return r.top >= 0 && r.bottom <= window.innerHeight && r.height > 0;", element_id)


def set_theme(browser, scheme):
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia",
                            {"features": [{"name": "prefers-color-scheme", "value": scheme}]})


def axe_violations(browser, axe_source):
    """axe-core run inside the page; its violations as short texts."""
    browser.execute_script(axe_source)
    result = browser.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {resultTypes: ['violations']}).then((r) => done(JSON.stringify(r.violations)),"
        " (e) => done(JSON.stringify([{id: 'axe-error', help: String(e), nodes: []}])));")
    return [f"{v['id']}: {v['help']} at {[n.get('target') for n in v['nodes']][:3]}" for v in json.loads(result)]


def part_files(folder):
    return [name for name in os.listdir(folder) if name.endswith(".part")]


def click(browser, element):
    """A click from the keyboard, as chromedriver's emulated tap on a phone
    may miss a button that the redraw replaced meanwhile."""
    element.send_keys(Keys.ENTER)


def open_host_page(browser, url, secret):
    browser.get(url.rstrip("/") + "/host")
    wait_for(browser, lambda b: b.find_element(By.ID, "secret").is_displayed(), "the host's secret asked for")
    browser.find_element(By.ID, "secret").send_keys(secret, Keys.ENTER)


def localStorage(browser):
    return browser.execute_script("return localStorage.getItem('cuedeck-nickname')")


def read_qr(png):
    found = subprocess.run(["zbarimg", "--quiet", "--raw", png], capture_output=True, text=True)
    return found.stdout.strip()


class Party:
    """The browsers and the page they share; each case adds to `failures`."""

    def __init__(self, bin_dir, source_dir, artefacts, work, log):
        self.bin_dir, self.source_dir, self.artefacts, self.work, self.log = bin_dir, source_dir, artefacts, work, log
        self.songs = Songs(source_dir, os.path.join(work, "songs"))
        self.secret_file = os.path.join(work, "host-secret")
        with open(os.open(self.secret_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as secret:
            secret.write(HOST_SECRET + "\n")
        self.page = Page(bin_dir, os.path.join(work, "party"), log,
                         {"CUEDECK_WEB_PER_GUEST": "12", "CUEDECK_WEB_TITLE": "Sam's Party Jukebox",
                          "CUEDECK_WEB_HOST_SECRET_FILE": self.secret_file})
        chromium = find_program("CUEDECK_CHROMIUM", ["chromium", "chromium-browser"])
        chromedriver = find_program("CUEDECK_CHROMEDRIVER", ["chromedriver"])
        self.browsers = []
        self.anna = self._browser(chromium, chromedriver, "anna")
        self.boris = self._browser(chromium, chromedriver, "boris")
        self.plain = self._browser(chromium, chromedriver, "plain", javascript=False)
        axe = os.environ.get("CUEDECK_AXE", AXE_DEFAULT)
        if not os.path.exists(axe):
            raise RuntimeError(f"axe-core is not at {axe}; run scripts/ensure-deps.sh test or set CUEDECK_AXE")
        with open(axe) as source:
            self.axe = source.read()
        self.failures = []

    def _browser(self, chromium, chromedriver, name, javascript=True):
        browser = open_browser(chromium, chromedriver, os.path.join(self.work, "profile-" + name),
                               javascript=javascript)
        self.browsers.append(browser)
        return browser

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def screenshot(self, browser, name):
        path = os.path.join(self.artefacts, name)
        browser.save_screenshot(path)
        return path

    def full_page_screenshot(self, browser, name):
        size = browser.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]
        shot = browser.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}})
        with open(os.path.join(self.artefacts, name), "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    def accessible(self, browser, state):
        for scheme in ("light", "dark"):
            set_theme(browser, scheme)
            for violation in axe_violations(browser, self.axe):
                self.failures.append(f"axe, {state}, {scheme} theme: {violation}")
        set_theme(browser, "light")

    def close(self):
        for browser in self.browsers:
            browser.quit()
        self.page.stop()

    # The cases, in the order a party goes.

    def the_empty_page_is_accessible(self):
        self.anna.get(self.page.url)
        wait_for(self.anna, lambda b: "Nothing is playing" in b.find_element(By.ID, "now-playing").text,
                 "the empty page")
        self.check("The queue is empty" in text_of(self.anna, "queue"), "the empty queue is not said")
        self.check(read_again(self.anna, lambda b: b.find_element(By.TAG_NAME, "h1").text) == "Sam's Party Jukebox",
                   "the page does not carry the jukebox's name")
        self.accessible(self.anna, "the empty page")
        # Every control is reached with Tab, and shows where the focus is.
        reached = []
        body = self.anna.find_element(By.TAG_NAME, "body")
        body.send_keys(Keys.TAB)
        for _ in range(20):
            active = self.anna.switch_to.active_element
            if active.tag_name == "body":
                break
            outline = active.value_of_css_property("outline-style")
            reached.append((active.get_attribute("id") or active.tag_name, active.size["width"], outline))
            active.send_keys(Keys.TAB)
        ids = [item[0] for item in reached]
        self.check("nickname" in ids and "add-button" in ids, f"Tab does not reach the controls: {reached}")
        for element_id, width, outline in reached:
            self.check(width > 20 and outline not in ("none", ""),
                       f"control {element_id!r} has no visible focus or is {width} px wide")

    def a_song_added_through_the_button(self):
        self.songs.tone("Already Queued.mp3", 1)
        shutil.copy(os.path.join(self.songs.folder, "Already Queued.mp3"), self.page.drive)
        self.page.history(["12-24-1999 21:00:00 Started Playing: Earlier Song.mp3",
                           "12-24-1999 21:03:00 Stopped Playing: Earlier Song.mp3",
                           "12-24-1999 21:03:01 Started Playing: Now Playing.mp3"])
        anna = self.anna
        wait_for(anna, lambda b: "Now Playing" in b.find_element(By.ID, "now-playing").text, "the song playing")
        field = anna.find_element(By.ID, "nickname")
        field.clear()
        field.send_keys("Anna", Keys.TAB)
        song = self.songs.tone("Browser Song.mp3", 2, 523, "Browser Song")
        result = add_through_button(anna, song)
        self.check(result.startswith("Added as"), f"the upload's result: {result!r}")
        mine = wait_for(anna, lambda b: [t for t in texts(b, "#queue li.mine") if "Browser Song" in t],
                        "the guest's song marked as theirs")
        queue = texts(anna, "#queue li")
        self.check(len(mine) == 1, f"the guest's song is not marked once: {queue}")
        self.check(queue and "Already Queued" in queue[0], f"the queue does not start with the song queued first: {queue}")
        self.check("Earlier Song" in text_of(anna, "played"), "played before lacks the earlier song")
        with open(song, "rb") as sent, open(os.path.join(self.page.drive, "upload", "Browser Song.mp3"), "rb") as came:
            self.check(sent.read() == came.read(), "the song in the upload folder differs from the one sent")

    def tagged_songs_show_their_titles(self):
        boris = self.boris
        boris.get(self.page.url)
        wait_for(boris, lambda b: "Now Playing" in b.find_element(By.ID, "now-playing").text, "the second guest's page")
        boris.find_element(By.ID, "nickname").send_keys(NASTY_NICKNAME, Keys.TAB)
        wait_for(boris, lambda b: localStorage(b) == NASTY_NICKNAME, "the nickname kept in the browser")
        for name, title, artist, version, freq in TAGGED:
            result = add_through_button(boris, self.songs.tagged(name, title, artist, version, freq))
            self.check(result.startswith("Added as"), f"{name}: {result!r}")
        for title, artist in ((t, a) for _, t, a, _, _ in TAGGED):
            label = f"{artist} – {title}"
            for browser, mine in ((self.anna, False), (boris, True)):
                found = wait_for(browser, lambda b: [li.get_attribute("class") for li in
                                                     b.find_elements(By.CSS_SELECTOR, "#queue li")
                                                     if label in li.text], f"{label!r} in the queue", 10)
                self.check(("mine" in found[0]) == mine,
                           f"{label!r} marked wrongly as {'' if mine else 'not '}the guest's own")
        self.check(not any("WA0007" in t.split("\n")[0] for t in texts(self.anna, "#queue .label")),
                   "the file's name is shown instead of its title")

    def nicknames_show_as_text(self):
        anna_texts = texts(self.anna, "#queue li")
        self.check(any("Browser Song" in t and "added by Anna" in t for t in anna_texts),
                   f"the first guest's nickname is not beside their song: {anna_texts}")
        self.check(any(f"added by {NASTY_NICKNAME}" in t for t in anna_texts),
                   f"the second guest's nickname is not shown as text: {anna_texts}")
        for browser in (self.anna, self.boris):
            self.check(not browser.find_elements(By.CSS_SELECTOR, "main img, #banner img"),
                       "a nickname became markup")
            self.check(browser.execute_script("return window.cdPw === undefined"), "a nickname ran script")
        self.boris.refresh()
        wait_for(self.boris, lambda b: b.find_element(By.ID, "nickname").get_attribute("value") == NASTY_NICKNAME,
                 "the nickname kept after a reload", 10)
        # Storage cleared, cookie kept: the page takes the name the server has.
        self.boris.execute_script("localStorage.clear()")
        self.boris.refresh()
        wait_for(self.boris, lambda b: b.find_element(By.ID, "nickname").get_attribute("value") == NASTY_NICKNAME and
                 localStorage(b) == NASTY_NICKNAME, "the nickname taken from the server", 10)

    def the_page_refuses_before_sending(self):
        huge = self.songs.tone("Huge.mp3", 1)
        with open(huge, "r+b") as out:
            out.truncate(51 << 20)  # an MP3's start, past the 50 MB a song
        before = sorted(os.listdir(os.path.join(self.page.drive, "upload")))
        result = add_through_button(self.boris, huge)
        self.check(result == "Not sent: larger than 50 MB", f"a song too large: {result!r}")
        self.check(sorted(os.listdir(os.path.join(self.page.drive, "upload"))) == before, "the large song arrived")

    def ten_uploads_keep_now_playing_in_view(self):
        anna = self.anna
        for i in range(1, 11):
            add_through_button(anna, self.songs.tone(f"Party {i:02}.mp3", 1, 300 + 20 * i))
        wait_for(anna, lambda b: len(b.find_elements(By.CSS_SELECTOR, "#queue li.mine")) >= 11,
                 "the eleven songs listed")
        anna.execute_script("window.scrollTo(0, 0)")
        for element_id in ("now-title", "now-playing", "queue-title"):
            self.check(in_viewport(anna, element_id), f"#{element_id} is out of view after ten uploads")
        latest = anna.find_elements(By.CSS_SELECTOR, "#results .latest li")
        self.check(len(latest) == 1, f"{len(latest)} results in view, not the latest alone")
        earlier = texts(anna, "#results details.earlier > summary")
        self.check(earlier == ["Earlier results (10)"], f"older results are not folded away: {earlier}")
        self.screenshot(anna, "guest-page-phone.png")
        self.full_page_screenshot(anna, "guest-page-phone-whole.png")
        set_theme(anna, "dark")
        self.screenshot(anna, "guest-page-phone-dark.png")
        set_theme(anna, "light")
        self.accessible(anna, "the page with a queue and results")

    def a_long_queue_stays_readable(self):
        extra = os.path.join(self.songs.folder, "Already Queued.mp3")
        for i in range(110):
            shutil.copy(extra, os.path.join(self.page.drive, f"Filler {i:03}.mp3"))
        anna = self.anna
        count = "return document.querySelectorAll('#queue .place').length"
        wait_for(anna, lambda b: b.execute_script(count) == 124, "the long queue listed")
        anna.find_element(By.CSS_SELECTOR, "#queue details.more > summary").click()
        places = anna.execute_script(
            "return Array.from(document.querySelectorAll('#queue li')).map((li) => {"
            " const p = li.querySelector('.place');"
            " return [p.textContent, p.scrollWidth <= p.clientWidth && p.getBoundingClientRect().left >= 0,"
            " li.textContent]; })")
        self.check(places[-1][0] == "124", f"the places run {places[:1]}…{places[-1:]}")
        cut = [p[0] for p in places if not p[1]]
        self.check(not cut, f"places cut off: {cut[:5]}")
        # The guest's first song is far down now; the summary gives its place.
        own = [place for place, _, text in places if "Browser Song" in text]
        yours = texts(anna, "#yours li")
        self.check(own and yours and yours[0].startswith(f"No. {own[0]} Browser Song"),
                   f"the guest's own songs and places: {yours[:2]}, the song at {own}")
        self.accessible(anna, "a long queue")

    def the_form_works_without_javascript(self):
        plain = self.plain
        plain.get(self.page.url)
        self.check("Now Playing" in text_of(plain, "now-playing"), "no song playing without JavaScript")
        queue = texts(plain, "#queue ol > li")
        self.check(queue and queue[0].startswith("1") and "Already Queued" in queue[0],
                   f"the queue without JavaScript: {queue[:2]}")
        self.check("Earlier Song" in text_of(plain, "played"), "played before without JavaScript")
        song = self.songs.tone("Plain Form Song.mp3", 1, 880)
        plain.find_element(By.CSS_SELECTOR, "#add-form input[name=file]").send_keys(song)
        # Sent from the keyboard: chromedriver's emulated tap on a button
        # that navigates never returns.
        plain.find_element(By.ID, "send").send_keys(Keys.ENTER)
        wait_for(plain, lambda b: b.find_elements(By.CSS_SELECTOR, "#results .result"), "the form's result page")
        result = text_of(plain, "results")
        self.check("Added as “Plain Form Song.mp3”" in result, f"the form's result: {result!r}")
        mine = [t for t in contents(plain, "#queue li.mine") if "Plain Form Song" in t]
        self.check(len(mine) == 1, "the form's song is not listed as the guest's own")
        self.check(os.path.exists(os.path.join(self.page.drive, "upload", "Plain Form Song.mp3")),
                   "the form's song is not in the upload folder")
        self.screenshot(plain, "guest-page-no-javascript.png")
        # A song too large is refused, and the page says why, once.
        plain.find_element(By.CSS_SELECTOR, "#add-form input[name=file]").send_keys(
            os.path.join(self.songs.folder, "Huge.mp3"))
        plain.find_element(By.ID, "send").send_keys(Keys.ENTER)
        wait_for(plain, lambda b: "larger than" in b.find_element(By.ID, "results").text, "the refusal's page")
        result = text_of(plain, "results")
        self.check(result == "Not added: Huge.mp3: larger than 50 MB", f"the form's refusal: {result!r}")
        self.check("Plain Form Song" in " ".join(contents(plain, "#queue li.mine")), "the refusal's page lacks the lists")

    def the_posters_qr_gives_the_url(self):
        anna = self.anna
        anna.get(self.page.url.rstrip("/") + "/poster")
        poster = read_again(anna, lambda b: b.find_element(By.TAG_NAME, "body").text)
        self.check("Sam's Party Jukebox" in poster, "the poster lacks its title")
        self.check(self.page.url.rstrip("/") in poster,
                   "the poster lacks the page's URL")
        for name, path in (("poster.png", "/poster"), ("qr.png", "/qr.svg")):
            anna.get(self.page.url.rstrip("/") + path)
            read = read_qr(self.screenshot(anna, name))
            self.check(read.rstrip("/") == self.page.url.rstrip("/"), f"{path}'s QR code reads {read!r}")

    def the_pin_is_asked_for_once(self):
        """A jukebox with a PIN: the field in place of the button until it is
        given; then the guest's three songs, and a fourth refused unsent."""
        page = Page(self.bin_dir, os.path.join(self.work, "pin"), self.log, {"CUEDECK_WEB_PIN": "2468"})
        try:
            boris = self.boris
            boris.get(page.url)
            wait_for(boris, lambda b: b.find_element(By.ID, "pin").is_displayed(), "the PIN field")
            self.check(not read_again(boris, lambda b: b.find_element(By.ID, "add-button").is_displayed()),
                       "the button shows before the PIN")
            self.accessible(boris, "the PIN asked for")
            for pin, says in (("1111", "Wrong PIN"), ("2468", "")):
                boris.find_element(By.ID, "pin").send_keys(pin, Keys.ENTER)
                wait_for(boris, lambda b: b.find_element(By.ID, "pin-result").text == says and
                         b.find_element(By.ID, "add-button").is_displayed() == (not says), f"the answer to {pin}")
            result = add_through_button(boris, self.songs.tone("After The Pin.mp3", 1, 494))
            self.check(result.startswith("Added as"), f"the song after the PIN: {result!r}")
            # Three songs a guest: the fourth is not even sent.
            for freq, name in enumerate(("Second.mp3", "Third.mp3", "Fourth.mp3")):
                result = add_through_button(boris, self.songs.tone(name, 1, 587 + 30 * freq))
            self.check(result == "Kept: sent once one of your songs has played", f"a fourth song: {result!r}")
            self.check(sorted(os.listdir(os.path.join(page.drive, "upload"))) ==
                       ["After The Pin.mp3", "Second.mp3", "Third.mp3"], "the songs that arrived")
        finally:
            page.stop()

    def the_pin_goes_with_the_form_without_javascript(self):
        """Without JavaScript the PIN is a field of the form itself: a wrong
        one refuses the song, the right one adds it and is remembered."""
        page = Page(self.bin_dir, os.path.join(self.work, "pin-plain"), self.log, {"CUEDECK_WEB_PIN": "2468"})
        try:
            plain = self.plain
            plain.get(page.url)
            self.check(read_again(plain, lambda b: b.find_element(By.ID, "pin").is_displayed()),
                       "no PIN field without JavaScript")
            for given, name, says in (("1111", "Wrong Pin Song.mp3", "Not added: wrong PIN"),
                                      ("2468", "Right Pin Song.mp3", "Added as “Right Pin Song.mp3”")):
                plain.find_element(By.ID, "pin").send_keys(given)
                plain.find_element(By.CSS_SELECTOR, "#add-form input[name=file]").send_keys(
                    self.songs.tone(name, 1, 659))
                plain.find_element(By.ID, "send").send_keys(Keys.ENTER)
                # Each answer's text is its own, so the last page's cannot pass for it.
                wait_for(plain, lambda b: says in b.find_element(By.ID, "results").text,
                         f"{says!r} after PIN {given}")
            self.check(not read_again(plain, lambda b: b.find_element(By.ID, "pin").is_displayed()),
                       "the PIN is asked for again once given")
            self.check(os.listdir(os.path.join(page.drive, "upload")) == ["Right Pin Song.mp3"],
                       "the songs that arrived with and without the PIN")
            self.screenshot(plain, "guest-page-pin-no-javascript.png")
        finally:
            page.stop()

    def a_guest_cancels_an_upload_and_takes_a_song_back(self):
        anna = self.anna
        upload = os.path.join(self.page.drive, "upload")
        # A slow phone: the song takes long enough to cancel.
        anna.execute_cdp_cmd("Network.enable", {})
        anna.execute_cdp_cmd("Network.emulateNetworkConditions",
                             {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": 64 * 1024})
        slow = os.path.join(self.songs.folder, "Slow Song.mp3")
        with open(self.songs.tone("slow-start.mp3", 1, 950), "rb") as start, open(slow, "wb") as out:
            out.write(start.read() + bytes(3 << 20))
        try:
            anna.find_element(By.ID, "songs").send_keys(slow)
            def cancel(b):
                return first_of([e for e in b.find_elements(By.CSS_SELECTOR, "#results .latest button")
                                 if e.text == "Cancel"])
            wait_for(anna, cancel, "the Cancel button while sending")
            wait_for(anna, lambda b: part_files(upload), "the song arriving on the server")
            self.screenshot(anna, "guest-page-sending.png")
            self.accessible(anna, "an upload under way")
            act_on(anna, cancel, lambda e: click(anna, e), "the Cancel button")
            wait_for(anna, lambda b: "Cancelled: not added" in b.find_element(By.ID, "results").text,
                     "the upload cancelled")
            wait_for(anna, lambda b: not part_files(upload), "the partial file gone", 5)
        finally:
            anna.execute_cdp_cmd("Network.emulateNetworkConditions",
                                 {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        self.check(not os.path.exists(os.path.join(upload, "Slow Song.mp3")), "the cancelled song arrived")
        # Remove: the guest's first waiting song, gone from the drive.
        def first(b):
            return first_of(b.find_elements(By.CSS_SELECTOR, "#yours .yours-list button"))
        label = act_on(anna, first, lambda e: e.get_attribute("aria-label"), "a Remove button on the guest's songs")
        self.check(label == "Remove Browser Song", f"the first Remove button is {label!r}")
        act_on(anna, lambda b: first_of(b.find_elements(By.CSS_SELECTOR, "#yours .yours-list button"
                                                        "[aria-label='Remove Browser Song']")),
               lambda e: click(anna, e), "the Remove button of Browser Song")
        said = wait_for(anna, lambda b: b.find_element(By.ID, "yours-result").text, "the removal's answer")
        self.check(said == "Removed “Browser Song”: it will not play.", f"the removal says {said!r}")
        self.check(not os.path.exists(os.path.join(upload, "Browser Song.mp3")), "the removed song is still there")
        wait_for(anna, lambda b: not [t for t in texts(b, "#queue li") if "Browser Song" in t],
                 "the removed song gone from the queue")
        self.screenshot(anna, "guest-page-removed.png")
        self.accessible(anna, "a song taken back")

    def the_redraw_keeps_focus_and_scroll(self):
        anna = self.anna
        def focus_and_scroll(button):
            key = button.get_attribute("data-focus")
            anna.execute_script("arguments[0].focus(); window.scrollTo(0, 120); window.cdOld = arguments[0];", button)
            return key
        key = act_on(anna, lambda b: first_of(b.find_elements(By.CSS_SELECTOR, "#yours .yours-list button")),
                     focus_and_scroll, "a Remove button")
        wait_for(anna, lambda b: b.execute_script("return !document.contains(window.cdOld)"), "a redraw", 10)
        focused = anna.execute_script("return document.activeElement.dataset.focus || document.activeElement.id")
        self.check(focused == key, f"the focus went from {key!r} to {focused!r}")
        scrolled = anna.execute_script("return window.scrollY")
        self.check(scrolled == 120, f"the redraw scrolled the page to {scrolled}")

    def the_host_removes_and_refuses(self):
        """The host on Boris's phone; Anna's and Boris's songs in the queue."""
        boris, anna = self.boris, self.anna
        open_host_page(boris, self.page.url, "not the secret")
        wait_for(boris, lambda b: b.find_element(By.ID, "secret-result").text == "wrong host secret",
                 "a wrong secret refused")
        self.screenshot(boris, "host-page-secret.png")
        self.accessible(boris, "the host's page asking for its secret")
        open_host_page(boris, self.page.url, HOST_SECRET)
        wait_for(boris, lambda b: len(b.find_elements(By.CSS_SELECTOR, "#queue li")) > 100, "the host's queue")
        self.screenshot(boris, "host-page.png")
        self.accessible(boris, "the host's page")
        act_on(boris, button_of_song("Party 01", "Remove"), lambda e: click(boris, e), "Party 01's Remove button")
        wait_for(boris, lambda b: b.find_element(By.ID, "result").text.startswith("Removed"), "the host's removal")
        self.check(not os.path.exists(os.path.join(self.page.drive, "upload", "Party 01.mp3")),
                   "the song the host removed is still there")
        told = wait_for(anna, lambda b: b.find_elements(By.CSS_SELECTOR, "#yours .notices li"), "the guest told")
        self.check("“Party 01” was removed by the host." in told[0].text, f"the guest is told {told[0].text!r}")
        self.screenshot(anna, "guest-page-told.png")
        self.accessible(anna, "a guest told the host removed a song")
        # Refused: the guest of the tagged songs (Boris's own guest self).
        act_on(boris, button_of_song("Zoë Ångström", "Refuse guest"), lambda e: click(boris, e),
               "the tagged songs' Refuse guest button")
        wait_for(boris, lambda b: b.find_element(By.ID, "result").text.startswith("Guest refused"), "the refusal")
        refused = boris.find_element(By.ID, "result").text
        self.check(refused == "Guest refused; 2 of their songs removed.", f"the refusal says {refused!r}")
        self.screenshot(boris, "host-page-refused.png")
        self.accessible(boris, "the host's page with a guest refused")
        boris.get(self.page.url)
        banner = wait_for(boris, lambda b: b.find_element(By.ID, "banner").text, "the refused guest's banner")
        self.check("The host has refused your songs" in banner, f"the refused guest's banner: {banner!r}")
        result = add_through_button(boris, self.songs.tone("After Refusal.mp3", 1, 1010))
        self.check(result == "Not added: the host has refused your songs", f"a refused guest's upload: {result!r}")
        self.screenshot(boris, "guest-page-refused.png")
        self.accessible(boris, "a refused guest's page")

    def picks_beyond_the_room_arrive_later(self):
        page = Page(self.bin_dir, os.path.join(self.work, "room"), self.log, {"CUEDECK_WEB_PER_GUEST": "2"})
        try:
            anna = self.anna
            anna.get(page.url)
            wait_for(anna, lambda b: b.find_element(By.ID, "add-button").is_displayed(), "the page")
            picks = [self.songs.tone(f"Pick {i}.mp3", 1, 1100 + 40 * i) for i in range(1, 5)]
            anna.find_element(By.ID, "songs").send_keys("\n".join(picks))
            count = "#yours .count"
            wait_for(anna, lambda b: b.find_element(By.CSS_SELECTOR, count).text == "0 playing, 2 waiting, 2 to send",
                     "two sent and two kept")
            kept = [t for t in texts(anna, "#results .result") if t.startswith("Kept")]
            self.check(len(kept) == 2 or "Kept" in anna.find_element(By.ID, "results").text,
                       f"the kept picks are not said: {texts(anna, '#results .result')}")
            upload = os.path.join(page.drive, "upload")
            self.check(sorted(os.listdir(upload)) == ["Pick 1.mp3", "Pick 2.mp3"], f"arrived: {os.listdir(upload)}")
            self.screenshot(anna, "guest-page-kept.png")
            self.accessible(anna, "picks kept to send")
            # The first plays and is gone: the next pick goes by itself.
            os.remove(os.path.join(upload, "Pick 1.mp3"))
            wait_for(anna, lambda b: os.path.exists(os.path.join(upload, "Pick 3.mp3")),
                     f"the third pick sent (the page: {anna.find_element(By.ID, 'yours').text!r})")
            wait_for(anna, lambda b: b.find_element(By.CSS_SELECTOR, count).text == "0 playing, 2 waiting, 1 to send",
                     "the count after the third pick")
        finally:
            page.stop()

    def the_fair_share_holds_songs_back(self):
        page = Page(self.bin_dir, os.path.join(self.work, "fair"), self.log, {"CUEDECK_WEB_FAIR_SHARE": "on"})
        try:
            anna, boris = self.anna, self.boris
            anna.get(page.url)
            for i in range(1, 4):
                add_through_button(anna, self.songs.tone(f"Anna {i}.mp3", 1, 1300 + 30 * i))
            boris.get(page.url)
            add_through_button(boris, self.songs.tone("Boris 1.mp3", 1, 1450))
            queue = wait_for(boris, lambda b: len(texts(b, "#queue li")) == 4 and texts(b, "#queue li"), "four songs")
            self.check("Boris 1" in queue[1] and "waiting its turn" in queue[1],
                       f"the second guest's song does not come second: {queue}")
            self.check(os.listdir(os.path.join(page.drive, "upload")) == ["Anna 1.mp3"],
                       "more than one song let in at a time")
            self.screenshot(boris, "guest-page-held.png")
            self.accessible(boris, "songs held for the fair share")
        finally:
            page.stop()

    def a_copy_of_a_waiting_song_is_refused(self):
        page = Page(self.bin_dir, os.path.join(self.work, "copies"), self.log)
        try:
            anna, boris = self.anna, self.boris
            anna.get(page.url)
            first = self.songs.tagged("Original.mp3", "Original Title", "Anna", 3, 1500)
            self.check(add_through_button(anna, first).startswith("Added as"), "the first song")
            boris.get(page.url)
            copy = self.songs.tagged("AUD-20240612-WA0004.mp3", "Another Title", "Someone", 4, 1500)
            result = add_through_button(boris, copy)
            self.check(result == "Not added: already No. 1", f"a re-tagged copy: {result!r}")
            self.screenshot(boris, "guest-page-duplicate.png")
            self.accessible(boris, "a copy refused")
        finally:
            page.stop()

    def the_page_says_stopped_while_idle(self):
        page = Page(self.bin_dir, os.path.join(self.work, "idle"), self.log)
        try:
            page.history(["12-24-1999 21:00:00 ------------Started Cuedeck 1.2------------",
                          "12-24-1999 21:00:05 Ran out of Mp3's. Waiting for more..."])
            anna = self.anna
            anna.get(page.url)
            wait_for(anna, lambda b: "Nothing is playing" in b.find_element(By.ID, "now-playing").text, "idle")
            self.check(not anna.find_element(By.ID, "banner").text, "a banner while the jukebox idles")
            page.run_lock.close()  # the service ends
            page.run_lock = None
            stopped = time.monotonic()
            wait_for(anna, lambda b: "jukebox is stopped" in b.find_element(By.ID, "banner").text,
                     "the page to say it stopped", 10)
            print(f"stopped while idle: said after {time.monotonic() - stopped:.1f} s", flush=True)
        finally:
            page.stop()

    def the_host_skips_and_guests_vote(self):
        """The real service and player (silent, in real time), two votes to skip."""
        work = os.path.join(self.work, "skip")
        page = Page(self.bin_dir, work, self.log, {"CUEDECK_WEB_SKIP_VOTES": "2",
                                                   "CUEDECK_WEB_HOST_SECRET_FILE": self.secret_file},
                    service_runs=False)
        shutil.copy(self.songs.tone("intro.dat", 0.3, 500), os.path.join(page.drive, "intro.dat"))
        environment = dict(page.environment, PATH=self.bin_dir + ":/usr/bin:/bin", CUEDECK_AUDIO="silent",
                           COMSPEC=os.path.join(self.bin_dir, "cuedeck-cmd"))
        anna, boris = self.anna, self.boris
        anna.get(page.url)
        for i, name in enumerate(("Skip Me", "Vote Me Off", "Play On")):
            add_through_button(anna, self.songs.tone(f"{name}.mp3", 30, 700 + 50 * i, name))
        service = subprocess.Popen([os.path.join(self.bin_dir, "cuedeck")], env=environment,
                                   cwd=os.path.join(work, "drive_c"), stdin=subprocess.DEVNULL,
                                   stdout=self.log, stderr=self.log)
        try:
            self._skip_and_vote(page, anna, boris)
        finally:
            service.terminate()
            service.wait(timeout=10)
            page.stop()

    def _skip_and_vote(self, page, anna, boris):
        socket = os.path.join(page.drive, "playing", ".cuedeck-skip")
        wait_for(anna, lambda b: "Skip Me" in b.find_element(By.ID, "now-playing").text and os.path.exists(socket),
                 "the first song playing", 40)
        open_host_page(boris, page.url, HOST_SECRET)
        def skip(b):
            return first_of([e for e in b.find_elements(By.CSS_SELECTOR, "#now-playing button") if e.text == "Skip"])
        wait_for(boris, skip, "the host's Skip button")
        self.screenshot(boris, "host-page-playing.png")
        self.accessible(boris, "the host's page with a song playing")
        act_on(boris, skip, lambda e: click(boris, e), "the host's Skip button")
        wait_for(boris, lambda b: "Vote Me Off" in b.find_element(By.ID, "now-playing").text, "the next song", 20)
        with open(os.path.join(page.drive, "history.txt"), "rb") as history:
            lines = [line[20:] for line in history.read().decode("cp437").split("\r\n")]
        for line in ("Stopped Playing: Skip Me.mp3", "Destroyed Skip Me.mp3"):
            self.check(line in lines, f"the history lacks {line!r}")
        # Two guests ask to skip: the song goes.
        boris.get(page.url)
        for guest in (anna, boris):
            wait_for(guest, lambda b: os.path.exists(socket) and "Vote Me Off" in
                     b.find_element(By.ID, "now-playing").text and
                     b.find_elements(By.XPATH, "//button[text()='Ask to skip']"), "the vote button", 20)
            act_on(guest, lambda b: first_of(b.find_elements(By.XPATH, "//button[text()='Ask to skip']")),
                   lambda e: click(guest, e), "the vote button")
            if guest is anna:
                wait_for(anna, lambda b: "1 of 2 asked to skip" in b.find_element(By.ID, "now-playing").text,
                         "the first vote counted")
                self.screenshot(anna, "guest-page-voted.png")
                self.accessible(anna, "a vote to skip")
        wait_for(anna, lambda b: "Play On" in b.find_element(By.ID, "now-playing").text, "the song voted off", 20)

    def the_page_says_the_jukebox_stopped(self):
        """The real service beside a page of its own, stopped mid-song."""
        work = os.path.join(self.work, "service")
        player = os.path.join(work, "player")
        os.makedirs(player)
        shutil.copy(os.path.join(self.source_dir, "tests", "support", "stand_in_player.sh"),
                    os.path.join(player, "mp3"))
        page = Page(self.bin_dir, work, self.log, service_runs=False)
        shutil.copy(self.songs.tone("intro.dat", 1), os.path.join(page.drive, "intro.dat"))
        environment = dict(page.environment, PATH=player + ":/usr/bin:/bin", CUEDECK_AUDIO="null",
                           COMSPEC=os.path.join(self.bin_dir, "cuedeck-cmd"), TEST_PLAYER_SECONDS="4")
        service = subprocess.Popen([os.path.join(self.bin_dir, "cuedeck")], env=environment,
                                   cwd=os.path.join(work, "drive_c"), stdin=subprocess.DEVNULL,
                                   stdout=self.log, stderr=self.log)
        try:
            self._stop_mid_song(page, service)
        finally:
            if service.poll() is None:
                service.kill()
            service.wait(timeout=10)
            self.stopped_page = page

    def _stop_mid_song(self, page, service):
        anna = self.anna
        anna.get(page.url)
        add_through_button(anna, self.songs.tone("Long Song.mp3", 4, 392))
        wait_for(anna, lambda b: "Long Song" in b.find_element(By.ID, "now-playing").text, "the song playing", 40)
        self.check(not text_of(anna, "banner"), "a banner while the jukebox plays")
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=10)
        stopped = time.monotonic()
        banner = wait_for(anna, lambda b: b.find_element(By.ID, "banner").text, "the page to say it stopped", 60)
        said = time.monotonic() - stopped
        print(f"stopped mid-song: said after {said:.1f} s", flush=True)
        # The song's time is not up: only the run lock can have told it.
        self.check(said < 10, f"the stop was said only after {said:.1f} s")
        self.check("jukebox is stopped" in banner, f"the banner says {banner!r}")
        self.check(in_viewport(anna, "banner"), "the banner is not at the top of the screen")
        now = text_of(anna, "now-playing")
        self.check("stopped" in now, f"playing now still says {now!r}")
        self.screenshot(anna, "guest-page-stopped.png")
        self.accessible(anna, "the stopped jukebox")

    def the_page_says_its_server_is_gone(self):
        anna = self.anna
        self.stopped_page.stop()
        banner = wait_for(anna, lambda b: "cannot be reached" in b.find_element(By.ID, "banner").text and
                          b.find_element(By.ID, "banner").text, "the page to say its server is gone", 20)
        self.check(in_viewport(anna, "banner"), "the banner is not at the top of the screen")
        self.check("stale" in read_again(anna, lambda b: b.find_element(By.ID, "next").get_attribute("class")),
                   f"the stale lists are not marked: {banner!r}")
        self.screenshot(anna, "guest-page-unreachable.png")
        self.accessible(anna, "the page server gone")

    def phone_formats_through_the_button(self):
        """Each format a phone keeps goes in through the button, converted."""
        page = Page(self.bin_dir, os.path.join(self.work, "formats"), self.log, {"CUEDECK_WEB_PER_GUEST": "10"})
        try:
            self._phone_formats(page)
        finally:
            page.stop()

    def _phone_formats(self, page):
        folder = os.path.join(self.songs.folder, "formats")
        script = os.path.join(self.source_dir, "tests", "fixtures", "make-tone-formats.sh")
        subprocess.run([script, "2", folder, "Phone Tone", "Phone Artist"], check=True)
        anna = self.anna
        anna.get(page.url)
        picture = os.path.join(folder, "Holiday.m4a")
        with open(picture, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + bytes(2 << 20))
        result = add_through_button(anna, picture)
        self.check(result.startswith("Not sent: not a song this jukebox takes"), f"a renamed picture: {result!r}")
        self.check(not os.listdir(os.path.join(page.drive, "upload")), "the renamed picture arrived")
        names = sorted(n for n in os.listdir(folder) if n.startswith("tone."))
        for name in names:
            result = add_through_button(anna, os.path.join(folder, name))
            self.check(result.startswith("Added as"), f"{name}: {result!r}")
        songs = wait_for(anna, lambda b: len(b.find_elements(By.CSS_SELECTOR, "#queue li.mine")) == len(names) and
                         texts(b, "#queue li.mine"), "the converted songs listed")
        tagged = [t for t in songs if "Phone Artist – Phone Tone" in t]
        self.check(len(tagged) == len(names) - 1, f"the songs' tags (all but the ADTS one): {songs}")
        with urllib.request.urlopen(page.url.rstrip("/") + "/api/queue") as answer:
            queue = json.load(answer)["queue"]
        lengths = [song["seconds"] for song in queue]
        self.check(all(isinstance(s, float) and abs(s - 2) <= 0.1 for s in lengths), f"the lengths: {lengths}")

    def a_library_song_searched_and_added(self):
        """The host's music searched as a guest types, and a song added from it."""
        music = os.path.join(self.work, "music")
        os.makedirs(music, exist_ok=True)
        shutil.copy(self.songs.tone("Sunny Morning.mp3", 1, 587, "Sunny Morning"), os.path.join(music, "Sunny Morning.mp3"))
        with open(os.path.join(music, "Sunny Morning.mp3"), "rb") as kept:
            before = kept.read()
        page = Page(self.bin_dir, os.path.join(self.work, "library"), self.log, {"CUEDECK_WEB_LIBRARY": music})
        try:
            anna = self.anna
            anna.get(page.url)
            box = wait_for(anna, lambda b: b.find_element(By.ID, "library").is_displayed() and
                           b.find_element(By.ID, "library-search"), "the library's search box")
            box.send_keys("sunny mo")
            item = wait_for(anna, lambda b: b.find_elements(By.CSS_SELECTOR, "#library-results li.library-song"),
                            "the search's results")
            self.check("Sunny Morning" in item[0].text and "0:01" in item[0].text, f"the result: {item[0].text!r}")
            item[0].find_element(By.TAG_NAME, "button").send_keys(Keys.ENTER)
            result = wait_for(anna, lambda b: b.find_elements(By.CSS_SELECTOR, "#library-results .result") and
                              b.find_element(By.CSS_SELECTOR, "#library-results .result").text, "the add's result")
            self.check(result == "Added", f"the library song's result: {result!r}")
            wait_for(anna, lambda b: [t for t in texts(b, "#queue li.mine") if "Sunny Morning" in t],
                     "the library song in the queue as the guest's own")
            self.accessible(anna, "the library's results")
            with open(os.path.join(music, "Sunny Morning.mp3"), "rb") as kept:
                self.check(kept.read() == before, "the library file changed")
        finally:
            page.stop()


CASES = [
    Party.the_empty_page_is_accessible,
    Party.a_song_added_through_the_button,
    Party.tagged_songs_show_their_titles,
    Party.nicknames_show_as_text,
    Party.the_page_refuses_before_sending,
    Party.ten_uploads_keep_now_playing_in_view,
    Party.a_long_queue_stays_readable,
    Party.a_guest_cancels_an_upload_and_takes_a_song_back,
    Party.the_redraw_keeps_focus_and_scroll,
    Party.the_form_works_without_javascript,
    Party.the_host_removes_and_refuses,
    Party.the_posters_qr_gives_the_url,
    Party.the_pin_is_asked_for_once,
    Party.the_pin_goes_with_the_form_without_javascript,
    Party.picks_beyond_the_room_arrive_later,
    Party.the_fair_share_holds_songs_back,
    Party.a_copy_of_a_waiting_song_is_refused,
    Party.the_page_says_stopped_while_idle,
    Party.the_host_skips_and_guests_vote,
    Party.the_page_says_the_jukebox_stopped,
    Party.the_page_says_its_server_is_gone,
    Party.phone_formats_through_the_button,
    Party.a_library_song_searched_and_added,
]


def main():
    bin_dir, source_dir, artefacts = (os.path.abspath(arg) for arg in sys.argv[1:4])
    only = sys.argv[4:]
    os.makedirs(artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="cuedeck-browser-")
    passed = failed = 0
    with open(os.path.join(artefacts, "cuedeck-web.log"), "w") as log:
        party = Party(bin_dir, source_dir, artefacts, work, log)
        try:
            for case in CASES:
                if only and case.__name__ not in only:
                    continue
                party.failures = []
                started = time.monotonic()
                try:
                    case(party)
                except Exception:
                    party.failures.append(traceback.format_exc().strip().splitlines()[-1])
                    traceback.print_exc()
                for failure in party.failures:
                    print(f"FAILED {case.__name__}: {failure}")
                print(f"{'ok' if not party.failures else 'FAILED'}: {case.__name__} "
                      f"({time.monotonic() - started:.1f} s)", flush=True)
                passed, failed = passed + (not party.failures), failed + bool(party.failures)
        finally:
            party.close()
            shutil.rmtree(work, ignore_errors=True)
    print(f"screenshots: {artefacts}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
