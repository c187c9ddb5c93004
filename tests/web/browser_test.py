#!/usr/bin/python3
"""The guest page in headless Chromium: starts the real cuedeck-web on a
temporary drive, opens the page, adds a generated MP3 through the file
input, waits until the page's queue lists it as the guest's own, checks
that the song reached the upload folder whole, and saves a screenshot.

    browser_test.py BIN_DIR SOURCE_DIR ARTEFACT_DIR

Chromium and its driver are found on PATH, or through CUEDECK_CHROMIUM
and CUEDECK_CHROMEDRIVER.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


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


def start_server(bin_dir, drive, log):
    environment = {
        "PATH": "/usr/bin:/bin",
        "HOME": drive,
        "CUEDECK_DRIVE_C": os.path.join(drive, "drive_c"),
        "CUEDECK_WEB_LISTEN": "127.0.0.1:0",
        "CUEDECK_WEB_KEEP_FREE_MB": "0",
        "CUEDECK_SETTLE_SECONDS": "0",
    }
    server = subprocess.Popen([os.path.join(bin_dir, "cuedeck-web")], env=environment,
                              stdout=subprocess.PIPE, stderr=log, text=True)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        line = server.stdout.readline()
        if not line:
            break
        match = re.match(r"\s*(http://\S+)", line)
        if match:
            return server, match.group(1)
    server.kill()
    sys.exit("browser test: cuedeck-web printed no URL")


def open_browser(chromium, chromedriver, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=420,900", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root.
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)


def main():
    bin_dir, source_dir, artefacts = sys.argv[1:4]
    os.makedirs(artefacts, exist_ok=True)
    chromium = find_program("CUEDECK_CHROMIUM", ["chromium", "chromium-browser"])
    chromedriver = find_program("CUEDECK_CHROMEDRIVER", ["chromedriver"])
    work = tempfile.mkdtemp(prefix="cuedeck-browser-")
    drive = os.path.join(work, "drive_c", "mp3serv")
    os.makedirs(os.path.join(drive, "upload"))
    os.makedirs(os.path.join(drive, "playing"))
    tone = os.path.join(source_dir, "tests", "fixtures", "make-tone-mp3.sh")
    song = os.path.join(work, "Browser Song.mp3")
    subprocess.run([tone, "2", song, "523", "Browser Song"], check=True, stdout=subprocess.DEVNULL)
    # Something already queued and played, so the page has a queue to show.
    subprocess.run([tone, "1", os.path.join(drive, "Already Queued.mp3")], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(drive, "history.txt"), "wb") as history:
        history.write(b"12-24-1999 21:00:00 Started Playing: Earlier Song.mp3\r\n"
                      b"12-24-1999 21:03:00 Stopped Playing: Earlier Song.mp3\r\n"
                      b"12-24-1999 21:03:01 Started Playing: Now Playing.mp3\r\n")

    with open(os.path.join(artefacts, "cuedeck-web.log"), "w") as log:
        server, url = start_server(bin_dir, work, log)
        browser = None
        try:
            browser = open_browser(chromium, chromedriver, os.path.join(work, "profile"))
            browser.get(url)
            wait = WebDriverWait(browser, 20)
            wait.until(lambda b: "Now Playing.mp3" in b.find_element(By.ID, "now-playing").text)
            browser.find_element(By.ID, "songs").send_keys(song)
            wait.until(lambda b: "Added as" in b.find_element(By.ID, "uploads").text)
            mine = wait.until(lambda b: [li for li in b.find_elements(By.CSS_SELECTOR, "#queue li.mine")
                                         if li.text.startswith("Browser Song.mp3")])
            queue = [li.text for li in browser.find_elements(By.CSS_SELECTOR, "#queue li")]
            played = browser.find_element(By.ID, "played").text
            screenshot = os.path.join(artefacts, "guest-page.png")
            browser.save_screenshot(screenshot)
            failures = []
            if len(mine) != 1:
                failures.append(f"the guest's song is not marked once: {queue}")
            if not queue or not queue[0].startswith("Already Queued.mp3"):
                failures.append(f"the queue does not start with the song queued first: {queue}")
            if "Earlier Song.mp3" not in played:
                failures.append(f"played before does not list the earlier song: {played!r}")
            with open(song, "rb") as sent, open(os.path.join(drive, "upload", "Browser Song.mp3"), "rb") as arrived:
                if sent.read() != arrived.read():
                    failures.append("the song in the upload folder differs from the one sent")
            for failure in failures:
                print("FAILED:", failure)
            print(f"screenshot: {screenshot}")
            print(f"{1 if not failures else 0} passed, {1 if failures else 0} failed")
            return 1 if failures else 0
        finally:
            if browser:
                browser.quit()
            server.terminate()
            server.wait(timeout=10)
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
