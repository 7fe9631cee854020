// The service's answers held against docs/openapi.yaml: an answer's status must be one its operation
// lists, its media type one that response lists, its body valid under that media type's schema
// (ajv, with the result schema of docs/schema/ where the document refers to it) and its required
// headers present, those of the document's x-answer-headers included. A path the document does not
// list must be answered with the document's NotFound response, and a listed path asked with another
// method with its MethodNotAllowed.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { importOrSkip } from "./tools.mjs";

const SwaggerParser = (await importOrSkip("@apidevtools/swagger-parser")).default;
const Ajv2020 = (await importOrSkip("ajv/dist/2020.js")).default;

// The document's schemas are compiled as one schema whose $id sits where the document would be
// served beside docs/schema/, so that its relative references ("./schema/verify-result.v1.json")
// reach the result schema by that schema's own $id.
const BASE = "https://zuv.invalid/";
const COMPONENTS_ID = `${BASE}openapi-components.json`;

const METHODS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"];

// A copy of a schema with the document's own references ("#/components/schemas/X") pointing into
// the components schema, and every other reference left to resolve against BASE.
function retargeted(schema) {
  if (Array.isArray(schema)) {
    return schema.map(retargeted);
  }
  if (schema === null || typeof schema !== "object") {
    return schema;
  }
  const copy = {};
  for (const [key, value] of Object.entries(schema)) {
    if (key === "$ref" && typeof value === "string" && value.startsWith("#/components/schemas/")) {
      copy.$ref = `${COMPONENTS_ID}#/$defs/${value.slice("#/components/schemas/".length)}`;
    } else if (key === "$ref" && typeof value === "string" && !value.startsWith("#")) {
      copy.$ref = new URL(value, BASE).href;
    } else {
      copy[key] = retargeted(value);
    }
  }
  return copy;
}

// "application/json; charset=utf-8" -> "application/json"
export function mediaTypeOf(contentType) {
  return (contentType ?? "").split(";")[0].trim().toLowerCase();
}

const isJson = (type) => type === "application/json" || type.endsWith("+json");

// A path template ("/challenge-response/v1/session/{id}") as a regular expression for a path.
function templatePattern(template) {
  const parts = template.split(/\{[^}/]+\}/).map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${parts.join("[^/]+")}$`);
}

export class ApiDocument {
  // The document at `file` (YAML or JSON), with the JSON Schemas of the folder schemaFolder.
  static async load(file, schemaFolder = join(dirname(file), "schema")) {
    const doc = await SwaggerParser.parse(file);
    const external = readdirSync(schemaFolder)
      .filter((name) => name.endsWith(".json"))
      .map((name) => JSON.parse(readFileSync(join(schemaFolder, name), "utf8")));
    return new ApiDocument(doc, external);
  }

  constructor(doc, externalSchemas) {
    this.doc = doc;
    // Strict, so that a schema keyword the validator does not know is a fault of the document;
    // formats are described, not checked (the document gives patterns where it matters).
    this.ajv = new Ajv2020({ strict: true, strictRequired: false, strictTypes: false, allErrors: true, validateFormats: false });
    for (const schema of externalSchemas) {
      this.ajv.addSchema(schema);
    }
    this.ajv.addSchema({ $id: COMPONENTS_ID, $defs: retargeted(doc.components?.schemas ?? {}) });
    this.validators = new Map();
    this.paths = Object.keys(doc.paths ?? {}).map((template) => ({ template, pattern: templatePattern(template) }));
  }

  // The object a "#/components/..." reference names, or the object itself when it is none.
  resolved(object) {
    if (!object?.$ref?.startsWith("#/")) {
      return object;
    }
    return object.$ref
      .slice(2)
      .split("/")
      .reduce((node, part) => node?.[part.replace(/~1/g, "/").replace(/~0/g, "~")], this.doc);
  }

  // Compiles a schema of the document once; where names it in the error messages.
  validator(where, schema) {
    if (!this.validators.has(where)) {
      this.validators.set(where, this.ajv.compile(retargeted(schema)));
    }
    return this.validators.get(where);
  }

  // Every schema the document holds, each named by where it is: a component, or a parameter's,
  // header's, request body's or response's media type. Compiling each shows the document's faults.
  *schemas() {
    for (const name of Object.keys(this.doc.components?.schemas ?? {})) {
      yield { where: `components.schemas.${name}`, schema: { $ref: `#/components/schemas/${name}` } };
    }
    const contentSchemas = function* (where, content) {
      for (const [type, media] of Object.entries(content ?? {})) {
        if (media.schema) {
          yield { where: `${where} ${type}`, schema: media.schema };
        }
      }
    };
    const responseSchemas = function* (where, response) {
      yield* contentSchemas(where, response?.content);
      for (const [name, header] of Object.entries(response?.headers ?? {})) {
        if (header.schema) {
          yield { where: `${where} header ${name}`, schema: header.schema };
        }
      }
    };
    for (const [name, response] of Object.entries(this.doc.components?.responses ?? {})) {
      yield* responseSchemas(`components.responses.${name}`, response);
    }
    yield* responseSchemas("x-answer-headers", { headers: this.answerHeaders() });
    for (const [name, body] of Object.entries(this.doc.components?.requestBodies ?? {})) {
      yield* contentSchemas(`components.requestBodies.${name}`, body.content);
    }
    for (const [name, parameter] of Object.entries(this.doc.components?.parameters ?? {})) {
      yield { where: `components.parameters.${name}`, schema: parameter.schema ?? {} };
    }
    for (const [template, item] of Object.entries(this.doc.paths ?? {})) {
      for (const method of METHODS.filter((name) => item[name])) {
        const operation = item[method];
        const where = `${method.toUpperCase()} ${template}`;
        for (const parameter of [...(item.parameters ?? []), ...(operation.parameters ?? [])].map((p) => this.resolved(p))) {
          yield { where: `${where} parameter ${parameter.name}`, schema: parameter.schema ?? {} };
        }
        yield* contentSchemas(`${where} request`, this.resolved(operation.requestBody)?.content);
        for (const [status, response] of Object.entries(operation.responses ?? {})) {
          yield* responseSchemas(`${where} ${status}`, this.resolved(response));
        }
      }
    }
  }

  // The headers every answer carries (the document's x-answer-headers), each resolved.
  answerHeaders() {
    return Object.fromEntries(Object.entries(this.doc["x-answer-headers"] ?? {}).map(([name, header]) => [name, this.resolved(header)]));
  }

  // The response the document gives for an answer to METHOD PATH with this status, and where it is
  // described; or the problem that there is none.
  responseFor(method, path, status) {
    const found = this.paths.find(({ pattern }) => pattern.test(path));
    if (!found) {
      const where = "components.responses.NotFound";
      return status === 404 ? { where, response: this.doc.components?.responses?.NotFound } : { problem: `${path} is not in the document, and ${status} is not 404` };
    }
    const operation = this.doc.paths[found.template][method.toLowerCase()];
    if (!operation) {
      const where = "components.responses.MethodNotAllowed";
      return status === 405
        ? { where, response: this.doc.components?.responses?.MethodNotAllowed }
        : { problem: `${method} ${found.template} is not in the document, and ${status} is not 405` };
    }
    const responses = operation.responses ?? {};
    const key = [String(status), `${String(status)[0]}XX`, "default"].find((name) => responses[name]);
    if (!key) {
      return { problem: `${method} ${found.template} lists no ${status} response` };
    }
    return { where: `${method} ${found.template} ${key}`, response: this.resolved(responses[key]) };
  }

  // What differs between an answer and the document: [] when it matches. headers is a fetch Headers
  // or a plain object with lower-case names; body is the answer's text.
  problems({ method, path, status, headers, body }) {
    const header = (name) => (typeof headers?.get === "function" ? headers.get(name) : headers?.[name.toLowerCase()]) ?? undefined;
    const { where, response, problem } = this.responseFor(method, path.split("?")[0], status);
    if (problem) {
      return [problem];
    }
    if (!response) {
      return [`${where} is not in the document`];
    }
    const problems = [];
    for (const [name, described] of Object.entries({ ...this.answerHeaders(), ...(response.headers ?? {}) })) {
      const value = header(name);
      if (value === undefined || value === null) {
        if (described.required) {
          problems.push(`${where}: no ${name} header`);
        }
      } else if (described.schema && !this.validator(`${where} header ${name}`, described.schema)(value)) {
        problems.push(`${where}: header ${name} '${value}' does not match its schema`);
      }
    }
    const content = response.content ?? {};
    if (Object.keys(content).length === 0) {
      if (body) {
        problems.push(`${where} describes no body, the answer has ${body.length} bytes`);
      }
      return problems;
    }
    const type = mediaTypeOf(header("content-type"));
    const media = content[type];
    if (!media) {
      return [...problems, `${where}: media type '${type}' is not one of ${Object.keys(content).join(", ")}`];
    }
    if (!media.schema) {
      return problems;
    }
    let value = body;
    if (isJson(type)) {
      try {
        value = JSON.parse(body);
      } catch (error) {
        return [...problems, `${where}: the ${type} body is not JSON: ${error.message}`];
      }
    }
    const validate = this.validator(`${where} ${type}`, media.schema);
    if (!validate(value)) {
      problems.push(`${where} ${type}: ${this.ajv.errorsText(validate.errors)} in ${String(body).slice(0, 200)}`);
    }
    return problems;
  }
}

// Validates the document with swagger-parser (its structure against the OpenAPI 3.1 schema and
// every $ref resolved, the files of docs/schema/ included); throws what is wrong.
export async function validateDocument(file) {
  await SwaggerParser.validate(file);
}

// The answers a check gets, held against the document as they come: each call of check() adds what
// differs to problems, and count says how many answers were held, so that the check's last case can
// report both.
export class DocumentedAnswers {
  constructor(api) {
    this.api = api;
    this.count = 0;
    this.problems = [];
  }

  // target is a path (with or without its query) or a whole URL; headers and body as for problems().
  check({ method, target, status, headers, body }) {
    this.count += 1;
    const path = String(target).startsWith("http") ? new URL(target).pathname : String(target);
    for (const problem of this.api.problems({ method, path, status, headers, body })) {
      this.problems.push(`${method} ${path} answered ${status}: ${problem}`);
    }
  }
}
