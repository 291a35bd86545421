// Opens a canio-trace --trace-event file in a real viewer: speedscope's
// release page and the file served from a loopback port, imported in
// headless Chromium. Fails when the page shows an import error or its list
// of threads lacks one of the threads named; keeps a screenshot either way.
//
//   node open_timeline.js CHROMIUM SPEEDSCOPE_RELEASE_DIR TIMELINE.json SCREENSHOT.png PID:TID...
//
// speedscope names a thread "PROCESS (pid P), THREAD (tid T)".
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [chromium, releaseDir, timeline, screenshot, ...threads] = process.argv.slice(2);
const release = path.resolve(releaseDir || '.');
if (!screenshot || threads.length === 0) {
  console.error('usage: node open_timeline.js CHROMIUM RELEASE_DIR TIMELINE.json SCREENSHOT.png PID:TID...');
  process.exit(2);
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
               '.wasm': 'application/wasm', '.png': 'image/png', '.woff2': 'font/woff2'};

// The release's files by name, and the timeline as /timeline.json.
function serve(request, response) {
  const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  const file = name === '/timeline.json' ? timeline : path.join(release, path.normalize(name).replace(/^([/\\])+/, ''));
  if (name !== '/timeline.json' && !file.startsWith(release + path.sep)) {
    response.writeHead(403).end();
    return;
  }
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    response.end(data);
  });
}

async function main() {
  const server = http.createServer(serve);
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'canio-viewer-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, headless: true, args, defaultViewport:
                                          {width: 1400, height: 800}, userDataDir: profile});
  const problems = [];
  try {
    const page = await browser.newPage();
    page.on('pageerror', error => problems.push('the page threw: ' + error.message));
    const base = 'http://127.0.0.1:' + port;
    await page.goto(base + '/index.html#profileURL=' + encodeURIComponent(base + '/timeline.json'),
                    {waitUntil: 'networkidle0', timeout: 60000});
    // The import ends with a profile shown ("NAME (pid P, tid T)" in the
    // toolbar) or with an error on the page.
    const named = /\(pid \d+\).*\(tid \d+\)/;
    await page.waitForFunction(() => /\(pid \d+\).*\(tid \d+\)/.test(document.body.innerText) ||
                                     /error|could not|unrecognized/i.test(document.body.innerText),
                               {timeout: 60000}).catch(() => problems.push('the page showed no profile in 60 s'));
    const shown = await page.evaluate(() => document.body.innerText);
    const error = shown.split('\n').find(l => /error|could not|unrecognized/i.test(l));
    if (error) problems.push('the page says: ' + error);
    // The list of threads: the toolbar's profile name opens it.
    const title = await page.evaluateHandle(() => {
      const matching = [...document.querySelectorAll('body *')].filter(e => /\(pid \d+\).*\(tid \d+\)/.test(e.textContent));
      return matching.find(e => ![...e.children].some(c => matching.includes(c))) || null;
    });
    const opened = (await title.evaluate(e => e !== null)) && (await title.asElement().click().then(() => true));
    if (!opened) problems.push('no thread is named on the page');
    await new Promise(resolve => setTimeout(resolve, 1000));
    const listed = await page.evaluate(() => document.body.innerText);
    if (process.env.CANIO_VIEWER_DEBUG) console.log(listed);
    const lines = listed.split('\n').filter(l => named.test(l));
    for (const t of threads) {
      const [pid, tid] = t.split(':');
      if (!lines.some(l => l.includes('(pid ' + pid + ')') && l.includes('(tid ' + tid + ')')))
        problems.push('the list of threads lacks pid ' + pid + ', tid ' + tid);
    }
    await page.screenshot({path: screenshot});
    // The chart of the last thread named (a worker, after the main thread),
    // for the picture a reader sees.
    const tid = threads[threads.length - 1].split(':')[1];
    const row = await page.evaluateHandle(t => [...document.querySelectorAll('body *')].find(
        e => e.children.length === 0 && e.textContent.includes('thread ' + t + ' ')) || null, tid);
    if (await row.evaluate(e => e !== null)) await row.asElement().click();
    else await page.keyboard.press('Escape');
    await new Promise(resolve => setTimeout(resolve, 300));
    await page.screenshot({path: screenshot.replace(/\.png$/, '-chart.png')});
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  if (problems.length) {
    console.error('speedscope: ' + problems.join('\n  '));
    process.exit(1);
  }
  console.log('speedscope imported ' + timeline + ' with its threads (pid:tid) ' + threads.join(', '));
}

main().catch(error => {
  console.error('speedscope: ' + error.stack);
  process.exit(1);
});
