// The client's types, generated from the API document by openapi-typescript:
// a "binary" string (an exchange file sent as application/octet-stream) is
// a Blob, as fetch sends one byte for byte.
// Usage: node generate.mjs OPENAPI_JSON OUT_D_TS
import { writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import ts from "typescript";
import openapiTS, { astToString } from "openapi-typescript";

const [doc, out] = process.argv.slice(2);
const blob = ts.factory.createTypeReferenceNode(ts.factory.createIdentifier("Blob"));
const ast = await openapiTS(pathToFileURL(doc), {
  transform(schema) {
    if (schema.format === "binary") return blob;
    return undefined;
  },
});
writeFileSync(out, astToString(ast));
