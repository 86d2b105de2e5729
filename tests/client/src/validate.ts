// Every answer the client gets, checked against the API document before the
// test sees it: its status and media type must be documented for the
// operation, and a JSON body must match the documented schema (Ajv, strict,
// with OpenAPI 3.0's nullable). An answer that does not is thrown, as a
// client that validates its answers would refuse it.
import { Ajv, type ValidateFunction } from "ajv";
import addFormatsModule from "ajv-formats";
import type { Middleware } from "openapi-fetch";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// ajv-formats is CommonJS: its default export is the module.
const addFormats = addFormatsModule as unknown as typeof addFormatsModule.default;

// The document's references (#/components/schemas/X) made to point into
// one schema that holds every component, so that Ajv resolves them.
function pointedAtComponents(schema: Json): Json {
  if (Array.isArray(schema)) return schema.map(pointedAtComponents);
  if (schema === null || typeof schema !== "object") return schema;
  const out: { [key: string]: Json } = {};
  for (const [key, value] of Object.entries(schema)) {
    out[key] =
      key === "$ref" && typeof value === "string"
        ? value.replace("#/components/schemas/", "components.json#/definitions/")
        : pointedAtComponents(value);
  }
  return out;
}

export class AnswerChecker {
  readonly checked: string[] = [];
  private readonly ajv: Ajv;
  private readonly compiled = new Map<string, ValidateFunction>();

  constructor(private readonly doc: any) {
    // Strict: a schema Ajv cannot read faithfully (nullable without a type,
    // an unknown keyword or format) is an error of the document, not skipped.
    this.ajv = new Ajv({ strict: true, allErrors: true, strictTypes: false });
    addFormats(this.ajv);
    this.ajv.addFormat("binary", true);
    this.ajv.addSchema(
      { $id: "components.json", definitions: pointedAtComponents(doc.components.schemas) },
      "components.json",
    );
    // Every JSON schema of every operation compiled now, so that one Ajv
    // cannot read is found even on a route this run does not call.
    for (const [path, item] of Object.entries<any>(doc.paths)) {
      for (const [method, operation] of Object.entries<any>(item)) {
        for (const [status, response] of Object.entries<any>(operation.responses ?? {})) {
          const schema = response.content?.["application/json"]?.schema;
          if (schema) this.validator(`${method.toUpperCase()} ${path} ${status}`, schema);
        }
        const body = operation.requestBody?.content?.["application/json"]?.schema;
        if (body) this.validator(`${method.toUpperCase()} ${path} request`, body);
      }
    }
  }

  private validator(key: string, schema: Json): ValidateFunction {
    let validate = this.compiled.get(key);
    if (!validate) {
      try {
        validate = this.ajv.compile(pointedAtComponents(schema) as object);
      } catch (e) {
        throw new Error(`${key}: Ajv cannot read the documented schema: ${e instanceof Error ? e.message : e}`);
      }
      this.compiled.set(key, validate);
    }
    return validate;
  }

  // The check of one answer; throws when it breaks the document.
  check(method: string, schemaPath: string, status: number, contentType: string, body: string): void {
    const where = `${method} ${schemaPath} ${status}`;
    const operation = this.doc.paths[schemaPath]?.[method.toLowerCase()];
    if (!operation) throw new Error(`${method} ${schemaPath} is not documented`);
    const response = operation.responses[String(status)];
    if (!response) throw new Error(`${where}: the status is not documented (body ${body})`);
    const media = contentType.split(";")[0].trim();
    if (!response.content) {
      if (body !== "") throw new Error(`${where}: a body where the document has none`);
    } else if (!response.content[media]) {
      throw new Error(`${where}: ${media} is not documented`);
    } else if (media === "application/json") {
      const validate = this.validator(where, response.content[media].schema);
      if (!validate(JSON.parse(body))) {
        throw new Error(`${where}: the answer breaks the document: ${this.ajv.errorsText(validate.errors)}\n${body}`);
      }
    }
    this.checked.push(where);
  }

  // For openapi-fetch: every answer through check() before the caller has it.
  middleware(): Middleware {
    return {
      onResponse: async ({ request, response, schemaPath }) => {
        const body = await response.clone().text();
        this.check(request.method, schemaPath, response.status, response.headers.get("Content-Type") ?? "", body);
        return undefined;
      },
    };
  }
}
