// Times real calls through `gangsheet serve` while many other connections stall or trickle their
// request heads, and reads the server's memory meanwhile.
//
//   node bench/stalled_clients_serve.mjs [CONNECTIONS] [CALLS]
//
// CONNECTIONS (default 1000) connections each send half a request head; every other one then
// sends one more header line every 200 ms (a trickle), the rest stay silent (a stall). CALLS
// (default 100) real calls (`app_paths`, one after another on one kept connection) are timed
// before and while they are open; the server's resident memory (VmRSS) and its peak (VmHWM) come
// from /proc.

import fs from "node:fs";
import net from "node:net";

import { startServer } from "../e2e/harness.js";

const connections = Number(process.argv[2]) || 1000;
const calls = Number(process.argv[3]) || 100;

/** @param {number} pid @param {string} field @returns {number} MiB */
function memoryOf(pid, field) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(status);
  return match ? Number(match[1]) / 1024 : NaN;
}

/** @param {number[]} times @param {number} share */
function quantile(times, share) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
}

/** @param {{call: (command: string) => Promise<unknown>}} server */
async function timeCalls(server) {
  const times = [];
  for (let i = 0; i < calls; i++) {
    const start = performance.now();
    await server.call("app_paths");
    times.push(performance.now() - start);
  }
  return times;
}

/** @param {string} label @param {number[]} times */
function report(label, times) {
  console.log(`${label}: median ${quantile(times, 0.5).toFixed(2)} ms, 95th ${quantile(times, 0.95).toFixed(2)} ms, ` +
    `slowest ${Math.max(...times).toFixed(2)} ms over ${times.length} calls`);
}

const server = await startServer();
/** @type {net.Socket[]} */
const sockets = [];
/** @type {NodeJS.Timeout | undefined} */
let trickle;
try {
  const { hostname, port, pathname } = new URL(server.url);
  await timeCalls(server);
  report("alone", await timeCalls(server));
  const before = memoryOf(server.pid, "VmRSS");

  const half = `POST ${pathname}ipc/app_paths HTTP/1.1\r\nHost: ${hostname}:${port}\r\n`;
  let refused = 0;
  await Promise.all(Array.from({ length: connections }, () => new Promise((resolve) => {
    const socket = net.connect(Number(port), hostname, () => {
      socket.write(half);
      resolve(undefined);
    });
    socket.on("data", () => refused++);
    socket.on("error", () => resolve(undefined));
    sockets.push(socket);
  })));
  let line = 0;
  trickle = setInterval(() => {
    line++;
    for (let i = 0; i < sockets.length; i += 2) sockets[i].write(`X-Line-${line}: 1\r\n`);
  }, 200);
  await new Promise((resolve) => setTimeout(resolve, 500));

  const started = performance.now();
  const times = await timeCalls(server);
  const within = performance.now() - started;
  report(`beside ${connections} stalled or trickling connections`, times);
  console.log(`  the calls took ${within.toFixed(0)} ms together; ${refused} of the stalled connections were answered meanwhile`);
  console.log(`  server memory: ${before.toFixed(1)} MiB before, ${memoryOf(server.pid, "VmRSS").toFixed(1)} MiB ` +
    `with the connections open, peak ${memoryOf(server.pid, "VmHWM").toFixed(1)} MiB`);
} finally {
  clearInterval(trickle);
  for (const socket of sockets) socket.destroy();
  await server.stop();
}
