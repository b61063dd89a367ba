// Headless Chromium for the page tests: the flags that keep it off the network and its own
// profile, and no sandbox only for root, where Chromium will not start with one.
import path from "node:path";
import puppeteer from "puppeteer-core";

export function launch(chromium, work) {
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${path.join(work, "profile")}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: chromium, args, headless: true });
}
