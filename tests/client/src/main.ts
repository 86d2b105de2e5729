// A client generated from docs/openapi.json (openapi-typescript's types,
// openapi-fetch's calls) against a running hub with emulated registers,
// every answer validated against the document (validate.ts): what a user
// of the hub would write from the document alone. Exits 1 at the first
// answer that breaks the document or the expectation.
// Usage: node main.js HUB_URL OPENAPI_JSON EXCHANGE_FILE
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import createClient from "openapi-fetch";
import type { paths } from "./api.js";
import { AnswerChecker } from "./validate.js";

const [hub, docPath, exchangeFilePath] = process.argv.slice(2);
const checker = new AnswerChecker(JSON.parse(readFileSync(docPath, "utf8")));
const client = createClient<paths>({ baseUrl: hub });
client.use(checker.middleware());

const register = (id: string) => ({ params: { path: { register: id }, query: { wait: 60 } } });

// An exchange file goes as it is: no JSON encoding of the text or the bytes.
function exchangeFile(body: string | Blob, type: "text/plain" | "application/octet-stream") {
  return { body, bodySerializer: (b: unknown) => b as BodyInit, headers: { "Content-Type": type } };
}

// A job's answer: succeeded, with a result.
function succeeded<J extends { state: string; result?: unknown; errors: unknown[] }>(what: string, job: J | undefined) {
  assert.ok(job, `${what}: no job`);
  assert.equal(job.state, "succeeded", `${what}: ${JSON.stringify(job)}`);
  assert.ok(job.result, `${what}: no result`);
  return job as J & { result: NonNullable<J["result"]> };
}

async function main() {
  // Before any command, a register's reachability is not known: null, as
  // the document's enum allows.
  const registers = await client.GET("/api/v1/registers");
  assert.deepEqual(
    registers.data?.registers.map((r) => [r.id, r.reachability.source]),
    [
      ["till-1", null],
      ["till-2", null],
    ],
  );

  const before = succeeded("price list", (await client.GET("/api/v1/registers/{register}/goods", register("till-1"))).data);
  assert.deepEqual(
    before.result.goods?.map((g) => g.plu),
    [1, 2],
  );

  // The same goods as JSON, as an exchange file in text and as one in bytes
  // (code page 852 names: the hub decodes them as the register does).
  const asJson = await client.POST("/api/v1/registers/{register}/goods", {
    ...register("till-1"),
    body: { goods: [{ plu: 10, name: "Kawa ziarnista", price: "12.50", vat: 1, group: 1 }] },
  });
  assert.equal(succeeded("JSON upload", asJson.data).result.lines, 1);
  const asText = await client.POST("/api/v1/registers/{register}/goods", {
    ...register("till-1"),
    ...exchangeFile('"11","Herbata czarna","","5.00","","","1","1","1","1","0",""\r\n', "text/plain"),
  });
  assert.equal(succeeded("text upload", asText.data).result.lines, 1);
  const file = readFileSync(exchangeFilePath);
  const asBytes = await client.POST("/api/v1/registers/{register}/goods", {
    ...register("till-1"),
    ...exchangeFile(new Blob([file]), "application/octet-stream"),
  });
  const lines = file.toString("latin1").split("\r\n").filter((l) => l !== "").length;
  assert.equal(succeeded("byte upload", asBytes.data).result.lines, lines);

  const after = succeeded("price list", (await client.GET("/api/v1/registers/{register}/goods", register("till-1"))).data);
  const goods = after.result.goods ?? [];
  assert.deepEqual(
    goods.filter((g) => g.plu === 10 || g.plu === 11).map((g) => [g.plu, g.name, g.price]),
    [
      [10, "Kawa ziarnista", "12.50"],
      [11, "Herbata czarna", "5.00"],
    ],
  );
  assert.equal(goods.find((g) => g.plu === 1)?.name, "Chleb żytni 500g");

  // A sync of the price list with one price changed: the preview names the
  // change and writes nothing; the apply writes it and verifies it.
  const desired = goods.map((g) => ({ plu: g.plu, name: g.name, price: g.plu === 10 ? "13.00" : g.price }));
  const sync = (mode: "preview" | "apply") =>
    client.POST("/api/v1/registers/{register}/goods/sync", {
      params: { path: { register: "till-1" }, query: { mode, wait: 60 } },
      body: { goods: desired },
    });
  const preview = succeeded("sync preview", (await sync("preview")).data).result;
  assert.equal(preview.mode, "preview");
  assert.deepEqual(
    preview.difference?.change?.map((c) => [c.plu, c.fields.map((f) => [f.field, f.old, f.new])]),
    [[10, [["price", "12.50", "13.00"]]]],
  );
  const applied = succeeded("sync apply", (await sync("apply")).data).result;
  assert.equal(applied.verified, true);
  assert.equal(applied.lines_written, 1);

  // A rollout of the same list to the other register.
  const rollout = await client.POST("/api/v1/rollouts", { body: { goods: desired, registers: ["till-2"] } });
  assert.equal(rollout.response.status, 201);
  const id = rollout.data?.rollout.id ?? "";
  let state = rollout.data?.rollout.state;
  for (let i = 0; i < 600 && state === "running"; ++i) {
    await new Promise((done) => setTimeout(done, 100));
    state = (await client.GET("/api/v1/rollouts/{rollout}", { params: { path: { rollout: id } } })).data?.state;
  }
  assert.equal(state, "succeeded");

  // Every job, audit row and rollout of a hub without tokens has the same
  // caller: null.
  const jobs = (await client.GET("/api/v1/jobs")).data?.jobs ?? [];
  assert.ok(jobs.length >= 7, `${jobs.length} jobs`);
  for (const job of jobs) assert.equal(job.caller, null, job.id);
  const audit = (await client.GET("/api/v1/audit", { params: { query: { register: "till-1" } } })).data?.audit ?? [];
  assert.deepEqual(
    audit.map((row) => [row.plu, row.field, row.old, row.new, row.caller]),
    [[10, "price", "12.50", "13.00", null]],
  );
  const rollouts = (await client.GET("/api/v1/rollouts")).data?.rollouts ?? [];
  assert.deepEqual(
    rollouts.map((r) => [r.id, r.caller]),
    [[id, null]],
  );

  // A read-out's exchange file, a job by its id, health and the metrics.
  const file3 = await client.GET("/api/v1/jobs/{job}/exchange-file", {
    params: { path: { job: after.id } },
    parseAs: "arrayBuffer",
  });
  assert.ok((file3.data?.byteLength ?? 0) > 0);
  assert.equal((await client.GET("/api/v1/jobs/{job}", { params: { path: { job: after.id } } })).data?.id, after.id);
  assert.equal((await client.GET("/api/v1/health")).response.status, 200);
  const metrics = await client.GET("/metrics", { parseAs: "text" });
  assert.match(metrics.data ?? "", /^varkel_hub_build_info\{version="[^"]+"\} 1$/m);

  // And an error answer is documented too.
  const unknown = await client.GET("/api/v1/registers/{register}", { params: { path: { register: "nowhere" } } });
  assert.equal(unknown.response.status, 404);
  assert.equal(unknown.error?.error.code, "unknown_register");

  console.log(`${checker.checked.length} answers, each valid against the document`);
}

main().catch((e) => {
  console.error(e instanceof Error ? (e.stack ?? e.message) : e);
  process.exit(1);
});
