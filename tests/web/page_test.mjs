// The live view in a real browser: starts the server, drives the installed chromium headless
// through playwright-core, and checks the page against the command line's own runs.
//
// node page_test.mjs --tool BUILD/quarvelin --modules DIR --shots DIR [--chromium PATH]
//                    -- SERVER COMMAND...
// The server command's first line on standard output is the URL to open.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const options = { chromium: process.env.QUARVELIN_CHROMIUM || '' };
const argv = process.argv.slice(2);
const split = argv.indexOf('--');
const serverCommand = split >= 0 ? argv.slice(split + 1) : [];
for (let i = 0; i < (split >= 0 ? split : argv.length); i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
if (!options.tool || !options.modules || !options.shots || serverCommand.length === 0) {
  console.error('usage: page_test.mjs --tool QUARVELIN --modules DIR --shots DIR [--chromium PATH] -- SERVER...');
  process.exit(2);
}

const { chromium } = createRequire(path.join(path.resolve(options.modules), 'package.json'))('playwright-core');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvelin-page-test-'));
fs.mkdirSync(options.shots, { recursive: true });

let passed = 0, failed = 0;
function check(condition, what, detail) {
  if (condition) { passed++; console.log('ok      ' + what); }
  else { failed++; console.log('FAILED  ' + what + (detail ? ': ' + detail : '')); }
}

// The chromium to drive: the given path, else the first chromium on PATH.
function findChromium() {
  if (options.chromium) return options.chromium;
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch { /* next */ }
    }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or pass --chromium PATH)');
}

// A run of `quarvelin simulate` with the same inputs: its CSV as rows of texts, or its message.
function simulate(params, more = []) {
  const out = path.join(scratch, 'run-' + Math.random().toString(36).slice(2));
  const args = ['simulate', '--no-plot', '--no-progress', '--out', out, ...more];
  if (params) {
    const file = path.join(scratch, 'params-' + path.basename(out) + '.json');
    fs.writeFileSync(file, JSON.stringify(params));
    args.push('--params', file);
  }
  const r = spawnSync(options.tool, args, { encoding: 'utf8' });
  if (r.status === 2) return { status: 2, message: r.stderr.trim().split('\n').pop() };
  const lines = fs.readFileSync(path.join(out, 'trajectory.csv'), 'utf8').trim().split('\n');
  return { status: r.status, header: lines[0].split(','), rows: lines.slice(1).map((l) => l.split(',')) };
}

// The reason in a command-line message, without the command's name, the option and the file
// it read (the server's worker reads a file of its own name) and the hint at --help.
function reasonOf(message) {
  return message.replace(/^quarvelin simulate: /, '').replace(/^--params \S+?(: |, )/, '').replace(/ \(see '[^']*'\)$/, '');
}

// Two CSV texts (or a CSV text and a page's full-precision value) of the same double.
function sameValue(a, b) {
  if (a === b) return true;
  const x = Number(a), y = Number(b);
  return !Number.isNaN(x) && Object.is(x, y);
}

function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(serverCommand[0], serverCommand.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('the server printed no URL within 30 s')), 30000);
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error('the server exited with status ' + code + ' before printing its URL')); });
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      child.removeAllListeners('exit');
      resolve({ child, url: line.trim() });
    });
  });
}

async function main() {
  const reference = simulate(null);
  if (reference.status !== 0) throw new Error('the default simulate run failed: ' + JSON.stringify(reference));
  const column = (run, name) => run.header.indexOf(name);

  const server = await startServer();
  process.on('exit', () => server.child.kill('SIGTERM'));
  const origin = new URL(server.url).origin;
  const userData = fs.mkdtempSync(path.join(scratch, 'chromium-profile-'));
  const executable = findChromium();
  const context = await chromium.launchPersistentContext(userData, {
    executablePath: executable,
    headless: true,
    viewport: { width: 1400, height: 1300 },
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  console.log('browser  ' + executable);
  try {
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    // a refused run's answer is logged by the browser itself as a failed load
    page.on('console', (m) => {
      if (m.type() === 'error' && !/^Failed to load resource: the server responded with a status of 4\d\d/.test(m.text()))
        problems.push('console error: ' + m.text());
    });
    const foreign = [];
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(origin + '/') || url.startsWith('blob:') || url.startsWith('data:')) return route.continue();
      foreign.push(url);
      return route.abort();
    });

    // The page runs the default simulation as it opens.
    await page.goto(server.url);
    await page.waitForSelector('body[data-runs="1"]', { timeout: 60000 });

    // ... and the Run button with the untouched form runs it again.
    const [defaultResponse] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/simulate'), { timeout: 120000 }),
      page.click('#run'),
    ]);
    check(defaultResponse.request().postData() === '{}', 'an untouched form asks for the default run', defaultResponse.request().postData());
    await page.waitForSelector('body[data-runs="2"][data-last-outcome="completed"]', { timeout: 60000 });
    check(defaultResponse.status() === 200, 'the default run answers 200', String(defaultResponse.status()));

    // The animation's time advances while it plays.
    const readT = () => page.$eval('#time-readout', (e) => Number(e.dataset.t));
    const t1 = await readT();
    await page.waitForTimeout(700);
    const t2 = await readT();
    check(t2 > t1 && t2 - t1 < 5, 'the animation\'s time advances', t1 + ' then ' + t2);
    await page.screenshot({ path: path.join(options.shots, 'default-run.png'), fullPage: true });

    // The drawn pose is the run's at the shown sample: the values, the geometry, the pixels.
    const pose = () => page.evaluate(() => {
      const c = document.getElementById('mechanism');
      const d = { ...c.dataset };
      const ratio = c.width / c.clientWidth;
      const px = c.getContext('2d').getImageData(Math.round(Number(d.massX) * ratio), Math.round(Number(d.massY) * ratio), 1, 1).data;
      return { ...d, pixel: Array.from(px) };
    });
    const lS = 0.25;
    const poses = [await pose()];
    await page.waitForTimeout(500);
    poses.push(await pose());
    check(Number(poses[1].index) > Number(poses[0].index), 'the drawing moves on with the animation', poses[0].index + ' then ' + poses[1].index);
    for (const p of poses) {
      const row = reference.rows[Number(p.index)];
      check(sameValue(p.t, row[column(reference, 't')]) && sameValue(p.x12, row[column(reference, 'x12')]) &&
            sameValue(p.fi23, row[column(reference, 'fi23')]),
      'the drawn pose at sample ' + p.index + ' is the run\'s', JSON.stringify([p.t, p.x12, p.fi23]) + ' against ' + row.slice(0, 3));
      const fi23 = Number(row[column(reference, 'fi23')]), scale = Number(p.scale);
      const dx = Number(p.massX) - Number(p.jointX), dy = Number(p.massY) - Number(p.jointY);
      check(Math.abs(dx - scale * lS * Math.sin(fi23)) < 1e-6 && Math.abs(dy - scale * lS * Math.cos(fi23)) < 1e-6,
        'the pendulum is drawn at the angle fi23 and to scale at sample ' + p.index, dx + ',' + dy);
      const [r, g, b] = p.pixel;
      check(Math.abs(r - 0xe3) < 30 && Math.abs(g - 0x74) < 30 && b < 60, 'the pendulum\'s mass is painted where it is drawn', String(p.pixel));
    }

    // The scrubber moves the drawing to the end of the run.
    const last = reference.rows.length - 1;
    const scrub = (position) => page.$eval('#scrubber', (e, v) => { e.value = String(v === 'max' ? e.max : v); e.dispatchEvent(new Event('input')); }, position);
    await scrub('max');
    const end = await pose();
    check(Number(end.index) === last && sameValue(end.x12, reference.rows[last][column(reference, 'x12')]),
      'the scrubber at its end shows the final pose', end.index + ' ' + end.x12);
    check(await page.$eval('body', (b) => b.dataset.playing) === 'false', 'scrubbing pauses the animation');

    // The plotted values at the right edge of each plot are the CSV's last row.
    async function plottedFinal(run, label) {
      const lastRow = run.rows[run.rows.length - 1];
      for (const id of ['slide', 'angle', 'errors', 'forces', 'branch']) {
        const box = await page.locator('[data-plot="' + id + '"] canvas.overlay').boundingBox();
        await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
        const shown = await page.$$eval('[data-plot="' + id + '"] .readout [data-value]', (items) =>
          items.map((e) => [e.dataset.series || 't', e.dataset.value]));
        const wrong = shown.filter(([name, v]) => !sameValue(v, lastRow[column(run, name)]));
        check(shown.length > 1 && wrong.length === 0, label + ': the ' + id + ' plot ends on the CSV\'s last row',
          JSON.stringify(wrong) + ' against ' + JSON.stringify(shown.map(([n]) => [n, lastRow[column(run, n)]])));
      }
      await page.mouse.move(5, 5);
    }
    await plottedFinal(reference, 'default run');
    await page.screenshot({ path: path.join(options.shots, 'default-run-end.png'), fullPage: true });

    // A plant parameter changed: the request carries it for the plant alone, and the plots
    // end where the command line's run of the same parameters ends.
    await page.fill('#plant-m3', '2');
    const [changedResponse] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/simulate'), { timeout: 120000 }),
      page.click('#run'),
    ]);
    const changedRequest = JSON.parse(changedResponse.request().postData());
    check(JSON.stringify(changedRequest) === '{"params":{"plant":{"m3":2}}}', 'a plant parameter goes to the plant block', JSON.stringify(changedRequest));
    await page.waitForSelector('body[data-runs="3"]', { timeout: 60000 });
    await page.waitForTimeout(1500);
    await page.screenshot({ path: path.join(options.shots, 'plant-m3-changed.png'), fullPage: true });
    const blocks = (await changedResponse.json()).summary.params;
    check(blocks.plant.m3 === 2 && blocks.controller.m3 === 0.5, 'the plant alone runs with the changed m3',
      JSON.stringify(blocks));
    const changed = simulate(changedRequest.params);
    check(changed.status === 0, 'the command line runs the changed parameters', changed.message);
    if (changed.status === 0) await plottedFinal(changed, 'plant m3 = 2');

    // Saturation and noise: the fields reach the server by the simulator's option names, and
    // the plots end where the command line's run of the same options ends.
    await page.fill('#plant-m3', '');
    const between = { 'f12-limit': '40', 'm23-limit': '4', noise: '1e-4, 2e-4, 0, 1e-3', 'noise-period': '0.02', seed: '7' };
    for (const [id, text] of Object.entries(between)) await page.fill('#' + id, text);
    const [betweenResponse] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/simulate'), { timeout: 120000 }),
      page.click('#run'),
    ]);
    const betweenRequest = JSON.parse(betweenResponse.request().postData());
    const expected = { 'f12-limit': 40, 'm23-limit': 4, 'noise-period': 0.02, seed: 7, noise: [1e-4, 2e-4, 0, 1e-3] };
    check(JSON.stringify(betweenRequest) === JSON.stringify(expected), 'saturation and noise go by the simulator\'s option names',
      JSON.stringify(betweenRequest));
    await page.waitForSelector('body[data-runs="4"][data-last-outcome="completed"]', { timeout: 60000 });
    const limited = simulate(null, ['--f12-limit', '40', '--m23-limit', '4', '--noise', '1e-4,2e-4,0,1e-3',
      '--noise-period', '0.02', '--seed', '7']);
    check(limited.status === 0, 'the command line runs the same saturation and noise', limited.message);
    if (limited.status === 0) await plottedFinal(limited, 'saturation and noise');
    await page.screenshot({ path: path.join(options.shots, 'saturation-noise.png'), fullPage: true });
    for (const id of Object.keys(between)) await page.fill('#' + id, '');

    // An adaptive solver: the form offers its tolerances instead of the step, its rows lie at
    // its accepted steps, and the plots, the scrubber, the pointer and the animation go by time.
    await page.selectOption('#solver', 'dopri5');
    const shownField = (id) => page.$eval('#' + id, (e) => !e.closest('[hidden]'));
    check(!(await shownField('step')) && await shownField('rtol') && await shownField('atol') && await shownField('max-step') &&
      await shownField('output-step') && await shownField('zero-crossing'), 'an adaptive solver shows its tolerance fields, not the step');
    await page.fill('#rtol', '1e-7');
    const [adaptiveResponse] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/simulate'), { timeout: 120000 }),
      page.click('#run'),
    ]);
    check(adaptiveResponse.request().postData() === '{"solver":"dopri5","rtol":1e-7}', 'the solver and its tolerance go by the simulator\'s names',
      adaptiveResponse.request().postData());
    await page.waitForSelector('body[data-runs="5"][data-last-outcome="completed"]', { timeout: 60000 });
    const adaptiveAnswer = await adaptiveResponse.json();
    const adaptiveCli = simulate(null, ['--solver', 'dopri5', '--rtol', '1e-7']);
    check(adaptiveCli.status === 0 && adaptiveAnswer.trajectory.t.length === adaptiveCli.rows.length &&
      adaptiveCli.rows.length < reference.rows.length / 4, 'the adaptive run has the command line\'s rows, fewer than the fixed step\'s',
      adaptiveAnswer.trajectory.t.length + ' against ' + (adaptiveCli.rows || []).length);
    const stats = adaptiveAnswer.summary.solver;
    const summaryText = await page.$eval('#summary', (e) => e.textContent);
    check(summaryText.includes('dopri5, adaptive: rtol 1e-7') && summaryText.includes('steps ' + stats.steps + ', rejected ' + stats.rejected) &&
      summaryText.includes('derivative evaluations ' + stats.derivative_evaluations),
    'the summary shows the solver\'s statistics', summaryText.split('\n').slice(0, 5).join(' / '));
    if (adaptiveCli.status === 0) {
      const rows = adaptiveCli.rows, tOf = (k) => Number(rows[k][column(adaptiveCli, 't')]);
      const nearestRow = (time) => rows.reduce((best, _, k) => (Math.abs(tOf(k) - time) < Math.abs(tOf(best) - time) ? k : best), 0);
      // the animation plays the rows by their times
      const moving = [await pose()];
      await page.waitForTimeout(500);
      moving.push(await pose());
      check(Number(moving[1].t) > Number(moving[0].t), 'the adaptive run\'s animation moves on', moving[0].t + ' then ' + moving[1].t);
      for (const p of moving) {
        const row = rows[Number(p.index)];
        check(sameValue(p.t, row[column(adaptiveCli, 't')]) && sameValue(p.x12, row[column(adaptiveCli, 'x12')]) &&
          sameValue(p.fi23, row[column(adaptiveCli, 'fi23')]), 'the drawn pose of the adaptive run at row ' + p.index + ' is the run\'s',
        JSON.stringify([p.t, p.x12, p.fi23]) + ' against ' + row.slice(0, 3));
      }
      // the scrubber's middle is the run's middle in time, not its middle row
      await scrub(5000);
      const middle = await pose();
      const expectedRow = nearestRow(5);
      check(Number(middle.index) === expectedRow && sameValue(middle.t, rows[expectedRow][column(adaptiveCli, 't')]) &&
        expectedRow !== Math.round((rows.length - 1) / 2), 'the scrubber\'s middle shows the row nearest to t = 5 s',
      middle.index + ' (t = ' + middle.t + ') against ' + expectedRow + ' (t = ' + tOf(expectedRow) + ')');
      // the pointer over a plot shows the row nearest to the time under it
      const box = await page.locator('[data-plot="slide"] canvas.overlay').boundingBox();
      const inner = box.width - 124;  // the plots' margins, 62 px on each side
      await page.mouse.move(box.x + 62 + inner * 0.25, box.y + box.height / 2);
      const hovered = await page.$eval('[data-plot="slide"] .readout-time', (e) => Number(e.dataset.value));
      const pixel = 10 / inner;
      const near = [nearestRow(2.5 - pixel), nearestRow(2.5), nearestRow(2.5 + pixel)].map(tOf);
      check(near.includes(hovered), 'the pointer at t = 2.5 s shows the nearest row', hovered + ' against ' + near.join(', '));
      await page.mouse.move(5, 5);
      await plottedFinal(adaptiveCli, 'dopri5');
      // the cursor is drawn at the shown row's time: the first plot's overlay has red at its x
      await scrub(2500);
      const cursor = await page.evaluate(() => {
        const c = document.querySelector('[data-plot="slide"] canvas.overlay');
        const t = Number(document.getElementById('time-readout').dataset.t);
        const ratio = c.width / c.clientWidth, inner = c.clientWidth - 124;
        const x = Math.round((62 + t / 10 * inner) * ratio);
        return { t, pixel: Array.from(c.getContext('2d').getImageData(x, Math.round(20 * ratio), 1, 1).data) };
      });
      check(cursor.pixel[0] > 180 && cursor.pixel[1] < 90 && cursor.pixel[3] > 0, 'the time cursor is drawn at the shown row\'s time',
        JSON.stringify(cursor));
    }
    await page.screenshot({ path: path.join(options.shots, 'adaptive-run.png'), fullPage: true });

    // A bad tolerance: the command line's words, and the field marked.
    await page.fill('#rtol', '2');
    const [badTolerance] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/simulate'), { timeout: 120000 }),
      page.click('#run'),
    ]);
    await page.waitForSelector('body[data-runs="6"][data-last-outcome="refused"]', { timeout: 60000 });
    const toleranceCli = simulate(null, ['--solver', 'dopri5', '--rtol', '2']);
    const toleranceShown = await page.$eval('#message', (e) => (e.hidden ? '' : e.textContent));
    check(badTolerance.status() === 400 && toleranceCli.status === 2 && toleranceShown.includes(reasonOf(toleranceCli.message)),
      'a bad tolerance shows the command line\'s message', JSON.stringify(toleranceShown) + ' against ' + JSON.stringify(toleranceCli.message));
    check(await page.$eval('#rtol', (e) => e.classList.contains('invalid')), 'the bad tolerance\'s field is marked');
    await page.fill('#rtol', '');
    await page.selectOption('#solver', 'rk4');

    // A bad parameter: the page shows the command line's words for it.
    await page.fill('#plant-m2', 'abc');
    const [badResponse] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/api/simulate'), { timeout: 120000 }),
      page.click('#run'),
    ]);
    await page.waitForSelector('body[data-runs="7"][data-last-outcome="refused"]', { timeout: 60000 });
    const cli = simulate(JSON.parse(badResponse.request().postData()).params);
    const shown = await page.$eval('#message', (e) => (e.hidden ? '' : e.textContent));
    check(badResponse.status() === 400, 'a bad parameter is answered 400', String(badResponse.status()));
    check(cli.status === 2 && shown.includes(reasonOf(cli.message)), 'a bad parameter shows the command line\'s message',
      JSON.stringify(shown) + ' against ' + JSON.stringify(cli.message));
    await page.screenshot({ path: path.join(options.shots, 'bad-parameter.png'), fullPage: true });

    check(foreign.length === 0, 'the page loads nothing from elsewhere', foreign.join(' '));
    check(problems.length === 0, 'the page runs without errors', problems.join('; '));
  } finally {
    await context.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  console.log('screenshots in ' + path.resolve(options.shots));
}

main().then(() => {
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed ? 1 : 0);
}, (e) => {
  console.log('FAILED  ' + (e && e.stack || e));
  console.log(passed + ' passed, ' + (failed + 1) + ' failed');
  process.exit(1);
});
