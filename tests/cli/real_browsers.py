"""Headless Chromium and Firefox ESR on profiles in a temporary home, as the
end-to-end checks drive them: each visit loads one address and quits, so
the browser's cookies are on disk afterwards."""
import subprocess

CHROMIUM = "/usr/bin/chromium"
FIREFOX = "/usr/bin/firefox-esr"


class Browsers:
    def __init__(self, home):
        self.home = home
        self.env = {"HOME": str(home), "PATH": "/usr/bin:/bin", "MOZ_CRASHREPORTER_DISABLE": "1",
                    "MOZ_HEADLESS": "1", "XDG_CONFIG_HOME": str(home / ".config"),
                    "XDG_CACHE_HOME": str(home / ".cache")}
        profile = home / ".mozilla/firefox/qm.default-esr"
        profile.mkdir(parents=True)
        (profile / "prefs.js").write_text("")
        (profile / "user.js").write_text("".join(
            f'user_pref("{key}", {value});\n' for key, value in [
                ("browser.shell.checkDefaultBrowser", "false"), ("browser.aboutwelcome.enabled", "false"),
                ("datareporting.policy.dataSubmissionEnabled", "false"),
                ("toolkit.telemetry.reportingpolicy.firstRun", "false"), ("app.update.auto", "false"),
                ("network.captive-portal-service.enabled", "false"),
                ("network.connectivity-service.enabled", "false"),
                ("browser.safebrowsing.update.enabled", "false"), ("extensions.update.enabled", "false"),
                ("network.proxy.type", "0")]))
        (home / ".mozilla/firefox/profiles.ini").write_text(
            "[Profile0]\nName=default-esr\nIsRelative=1\nPath=qm.default-esr\nDefault=1\n")
        self.firefox_profile = profile

    def visit(self, url):
        """Loads the address in both browsers, one after the other; each quits
        by itself afterwards, writing its cookies to disk."""
        self.visit_chromium(url)
        self.visit_firefox(url)

    def visit_chromium(self, url):
        with open(self.home / "browsers.log", "ab") as log:
            subprocess.run([CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--password-store=basic", f"--user-data-dir={self.home / '.config/chromium'}",
                            "--dump-dom", url], env=self.env, stdout=subprocess.DEVNULL, stderr=log,
                           timeout=120, check=True, start_new_session=True)

    def visit_firefox(self, url):
        with open(self.home / "browsers.log", "ab") as log:
            subprocess.run([FIREFOX, "--headless", "--no-remote", "--profile", str(self.firefox_profile),
                            "--screenshot", str(self.home / "page.png"), url], env=self.env, stdout=log,
                           stderr=log, timeout=180, check=True, start_new_session=True)
