// The memory an upload costs `gangsheet serve --disk`: one `write_bytes` of SIZE MiB, streamed
// from this process, and the server's resident memory before and at its peak (VmRSS, VmHWM).
//
//   node bench/upload_serve.mjs [SIZE_MIB]

import fs from "node:fs";
import http from "node:http";

import { startServer } from "../e2e/harness.js";

const mib = Number(process.argv[2]) || 1000;

/** @param {number} pid @param {string} field @returns {number} MiB */
function memoryOf(pid, field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return match ? Number(match[1]) / 1024 : NaN;
}

const server = await startServer({ disk: true });
try {
  const { defaultLibrary } = await server.call("app_paths");
  const target = `${defaultLibrary}/Customers/Bench/upload.png`;
  const before = memoryOf(server.pid, "VmRSS");
  const chunk = Buffer.alloc(1 << 20, 7);
  const url = new URL("ipc/write_bytes", server.url);
  const started = performance.now();
  const status = await new Promise((resolve, reject) => {
    const request = http.request(url, {
      method: "POST",
      headers: { path: encodeURIComponent(target), "content-type": "application/octet-stream",
        "content-length": String(mib * chunk.length), origin: server.origin },
    }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
    });
    request.on("error", reject);
    let sent = 0;
    const more = () => {
      while (sent < mib) {
        sent++;
        if (!request.write(chunk)) return void request.once("drain", more);
      }
      request.end();
    };
    more();
  });
  const seconds = (performance.now() - started) / 1000;
  const peak = memoryOf(server.pid, "VmHWM");
  console.log(`write_bytes of ${mib} MiB: status ${status} in ${seconds.toFixed(1)} s; server memory ` +
    `${before.toFixed(1)} MiB before, peak ${peak.toFixed(1)} MiB (${(peak - before).toFixed(1)} MiB for the upload); ` +
    `file on disk ${(fs.statSync(target).size / 1048576).toFixed(0)} MiB`);
} finally {
  await server.stop();
}
