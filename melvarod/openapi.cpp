/*
 * Returns the service's API description as one OpenAPI 3.0.3 JSON text. It holds every path with
 * its answers, the request and response schemas those paths refer to through $ref, and two ways to
 * authenticate: a session cookie or a bearer token. The text is built once, on the first call,
 * into a function-local static, and every later call returns a reference to that same string. The
 * compiler does not check the text as JSON, so a mistake in it compiles unnoticed.
 */
#include <string>

#include "melvarod/venue.h"

namespace melvaro::venue {

// Kept by hand beside the routes of venue.cpp; the tests check that every
// route is in it.
const std::string& OpenApiDocument() {
    // C++ guarantees this static is initialized once, even if the first calls race. The raw
    // literal with delimiter json ends only at the closing parenthesis followed by json and a
    // quote, so quotes and backslashes stand as written and each backslash-quote stays a
    // two-character JSON escape. The top-level security lists session and token as alternatives
    // for every path; login and openapi.json override it with an empty list, which in OpenAPI
    // means no authentication. Each #/components reference must match a key under components
    // exactly; for example, Rooms is shared by Scene and Schedule.
    static const std::string document = R"json({
"openapi": "3.0.3",
"info": {"title": "melvarod", "version": "1.02",
  "description": "Every room of a venue: its pre-amplifier's parameters, live changes, logins and the audit trail. Names, readings, units and raw bytes are melvaro-ctl's. Errors are {\"error\": text}. A request that changes something and names an Origin other than this server's is refused with 403. A WebSocket at /api/live (session cookie and an Origin of this server) sends {\"type\":\"room\",...} per room on open, then {\"type\":\"change\",\"room\",\"name\",\"reading\",\"unit\",\"raw\",\"user\",\"confirmed\",\"stored\",\"unconfirmed\",\"unstored\"}, {\"type\":\"state\",\"room\",\"state\",\"error\",\"unconfirmed\",\"unstored\"} and, when what the device holds changes otherwise (a store, a change it did not confirm), {\"type\":\"holdings\",\"room\",\"unconfirmed\",\"unstored\",\"parameters\":[{\"name\",\"confirmed\",\"stored\"}]} with the parameters whose flags changed; it takes {\"type\":\"set\",\"id\":N,\"room\",\"values\":{...}} with the rules of PATCH and answers that client alone with {\"type\":\"ack\",\"id\":N} once the device holds every value, or {\"type\":\"error\",\"id\":N,\"error\"} (a set without an id is answered only when refused, without an id). Any request whose Host is not one of the service's names (server_names; loopback names and IP addresses always pass) is answered 421. Under TLS every response carries Strict-Transport-Security: max-age=31536000.",
  "license": {"name": "Proprietary", "url": "file:///usr/share/doc/melvaro/copyright"}},
"servers": [{"url": "/", "description": "this service, at the address it was reached by"}],
"components": {
  "securitySchemes": {"session": {"type": "apiKey", "in": "cookie", "name": "melvaro_session"}, "token": {"type": "http", "scheme": "bearer", "description": "an API token (POST /api/tokens); acts as its user, needs no Origin"}},
  "schemas": {
    "Error": {"type": "object", "required": ["error"], "properties": {
      "error": {"type": "string"},
      "suggestions": {"type": "array", "items": {"type": "string"}, "description": "nearest parameter names"}}},
    "Parameter": {"type": "object", "required": ["name", "reading", "unit", "raw"], "properties": {
      "name": {"type": "string", "example": "micTone[1].bass"},
      "reading": {"oneOf": [{"type": "number"}, {"type": "string"}], "description": "a number where the panels show one, else a word; \"#N\" for a byte outside the range"},
      "unit": {"type": "string", "enum": ["dB", "%", ""]},
      "raw": {"type": "integer", "minimum": 0, "maximum": 255},
      "confirmed": {"type": "boolean", "description": "the device is known to hold this value (false after a change it did not answer rightly)"},
      "stored": {"type": "boolean", "description": "the device has stored this value and keeps it through a power cut"}}},
    "Room": {"type": "object", "required": ["name", "title", "state", "error"], "properties": {
      "name": {"type": "string"}, "title": {"type": "string"}, "port": {"type": "string", "description": "the room's device or network port; shown to technicians only"},
      "state": {"type": "string", "enum": ["online", "offline", "connecting"]},
      "error": {"type": "string"},
      "unconfirmed": {"type": "integer", "description": "parameters the device may not hold as listed; 0 unless online"},
      "unstored": {"type": "integer", "description": "parameters the device would lose at a power cut; 0 unless online"},
      "drift": {"type": "object", "description": "only while the device holds another set than the one last stored in it through the service (found when it connects); gone once it holds that set again", "required": ["version", "parameters"], "properties": {
        "version": {"type": "integer", "description": "the version of the set last stored (GET /api/rooms/{name}/history/{id})"},
        "parameters": {"type": "array", "items": {"type": "string"}, "description": "the parameters that differ from it now"}}}}},
    "RoomWithParameters": {"allOf": [{"$ref": "#/components/schemas/Room"}, {"type": "object", "properties": {
      "parameters": {"type": "array", "items": {"$ref": "#/components/schemas/Parameter"}}}}]},
    "Me": {"type": "object", "properties": {"user": {"type": "string"}, "role": {"type": "string", "enum": ["technician", "staff"]}, "allowed": {"type": "object", "description": "staff only: each parameter staff may change: its lowest and highest byte allowed, the readings at either end as the readings are shown (from the lowest), and every byte allowed in that order", "additionalProperties": {"type": "object", "properties": {"min": {"type": "integer"}, "max": {"type": "integer"}, "from": {"type": "string"}, "to": {"type": "string"}, "bytes": {"type": "array", "items": {"type": "integer"}}}}}}},
    "Field": {"type": "object", "required": ["name", "key", "index", "offset", "min", "max", "unit", "values", "shown"], "properties": {
      "name": {"type": "string", "example": "micTone[1].bass"},
      "key": {"type": "string", "description": "the name without its index", "example": "micTone.bass"},
      "index": {"type": "integer", "description": "which of the parameters that share the key"},
      "offset": {"type": "integer", "minimum": 0, "maximum": 96, "description": "its byte in the parameter block"},
      "min": {"type": "integer", "minimum": 0, "maximum": 255}, "max": {"type": "integer", "minimum": 0, "maximum": 255},
      "unit": {"type": "string", "enum": ["dB", "%", ""]},
      "values": {"type": "array", "items": {"type": "string"}, "description": "the reading of each byte from min to max"},
      "shown": {"type": "array", "items": {"type": "integer"}, "description": "the bytes in the order the readings are shown, lowest first"}}},
    "Done": {"type": "object", "properties": {"room": {"type": "string"}, "done": {"type": "string"}}},
    "Token": {"type": "object", "properties": {"id": {"type": "integer"}, "user": {"type": "string"}, "name": {"type": "string"}, "created": {"type": "string", "format": "date-time"}, "lastUsed": {"type": "string", "format": "date-time"}}},
    "SetVersion": {"type": "object", "required": ["id", "time", "user", "cause", "stored"], "properties": {
      "id": {"type": "integer"}, "time": {"type": "string", "format": "date-time"},
      "user": {"type": "string", "description": "who asked; empty for the service's own read when the room connected"},
      "cause": {"type": "string", "enum": ["read", "write", "store", "restore", "scene"]},
      "stored": {"type": "boolean", "description": "the device held this set in its memory: stored through the service, read right after such a store, or equal to the set last stored. A venue that never stored a room's set takes the first read as stored"}}},
    "Token": {"type": "object", "properties": {"id": {"type": "integer"}, "user": {"type": "string"}, "name": {"type": "string"}, "created": {"type": "string", "format": "date-time"}, "lastUsed": {"type": "string", "format": "date-time"}}},
    "AuditEntry": {"type": "object", "properties": {
      "time": {"type": "string", "format": "date-time"}, "user": {"type": "string"}, "address": {"type": "string"},
      "room": {"type": "string"}, "parameter": {"type": "string"}, "old": {"type": "string"}, "new": {"type": "string"}}},
    "Rooms": {"oneOf": [{"type": "string", "enum": ["*"]}, {"type": "array", "minItems": 1, "items": {"type": "string"}}], "description": "\"*\" for every room, or the rooms named"},
    "Scene": {"type": "object", "required": ["rooms", "values"], "properties": {
      "name": {"type": "string", "readOnly": true}, "title": {"type": "string", "description": "default: the name"},
      "rooms": {"$ref": "#/components/schemas/Rooms"},
      "values": {"type": "object", "additionalProperties": {"oneOf": [{"type": "string"}, {"type": "number"}]}, "description": "parameter names and readings, as PATCH takes them", "example": {"micVolume": "-10 dB", "musicVolume": "-30 dB"}},
      "staff": {"type": "boolean", "default": false, "description": "staff may recall it (their limits do not apply to its values)"}}},
    "Recalled": {"type": "object", "properties": {"scene": {"type": "string"}, "rooms": {"type": "object", "description": "each room the recall was for, offline ones included", "additionalProperties": {"type": "object", "required": ["ok"], "properties": {
      "ok": {"type": "boolean"}, "status": {"type": "integer", "description": "as PATCH would answer: 403 (quiet hours), 404 (the room is gone), 409 (offline), 502, 504"}, "error": {"type": "string"}}}}}},
    "Schedule": {"type": "object", "required": ["rooms", "from", "to", "limits"], "properties": {
      "name": {"type": "string", "readOnly": true},
      "rooms": {"$ref": "#/components/schemas/Rooms"},
      "days": {"type": "array", "items": {"type": "string", "enum": ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]}, "description": "the days a window starts on; default every day"},
      "from": {"type": "string", "pattern": "^[0-2][0-9]:[0-5][0-9]$", "example": "23:00", "description": "local time (the timezone setting)"},
      "to": {"type": "string", "pattern": "^[0-2][0-9]:[0-5][0-9]$", "example": "08:00", "description": "local time; at or before from: the next day; 24:00 is midnight"},
      "limits": {"type": "object", "additionalProperties": {"type": "array", "minItems": 2, "maxItems": 2, "items": {"oneOf": [{"type": "string"}, {"type": "number"}]}}, "description": "each parameter's lowest and highest reading while the window is open", "example": {"musicVolume": ["-60 dB", "-20 dB"]}},
      "scene": {"type": "string", "description": "recalled into the schedule's rooms (those of the scene) when the window opens"},
      "open": {"type": "boolean", "readOnly": true, "description": "the window is open now"}}}
  },
  "responses": {
    "Error": {"description": "refused or failed", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}
  },
  "parameters": {
    "room": {"name": "name", "in": "path", "required": true, "schema": {"type": "string"}}
  }
},
"security": [{"session": []}, {"token": []}],
"paths": {
  "/api/login": {"post": {"operationId": "login", "summary": "log in", "security": [],
    "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "required": ["user", "password"], "properties": {"user": {"type": "string"}, "password": {"type": "string"}}}}}},
    "responses": {"200": {"description": "logged in; the cookie melvaro_session is set (HttpOnly, SameSite=Strict, Secure under TLS, 12 h idle expiry)", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Me"}}}},
      "401": {"$ref": "#/components/responses/Error"},
      "429": {"description": "too many failed logins for this user or address; see Retry-After", "headers": {"Retry-After": {"schema": {"type": "integer"}}}, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}}},
  "/api/logout": {"post": {"operationId": "logout", "summary": "log out", "responses": {"200": {"description": "logged out"}, "401": {"$ref": "#/components/responses/Error"}}}},
  "/api/me": {"get": {"operationId": "me", "summary": "who is logged in", "responses": {"200": {"description": "the caller", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Me"}}}}, "401": {"$ref": "#/components/responses/Error"}}}},
  "/api/fields": {"get": {"operationId": "listFields", "summary": "every parameter's facts: its name, the readings of its bytes and the order they are shown in", "responses": {"200": {"description": "the 97 parameters in block order", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Field"}}}}}, "401": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms": {"get": {"operationId": "listRooms", "summary": "every room and its state", "responses": {"200": {"description": "the rooms", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Room"}}}}}, "401": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "get": {"operationId": "getRoom", "summary": "a room with all 97 parameters", "responses": {"200": {"description": "the room", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/RoomWithParameters"}}}}, "401": {"$ref": "#/components/responses/Error"}, "404": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/parameters": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "patch": {"operationId": "changeParameters", "summary": "change parameters live, each as the panel's live command",
      "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "additionalProperties": {"oneOf": [{"type": "string"}, {"type": "number"}]}}, "example": {"micVolume": "-10 dB", "keyShift": "b2", "outputMix[0].micShare": "#50"}}}},
      "responses": {"200": {"description": "the device answered; the new entries", "content": {"application/json": {"schema": {"type": "object", "properties": {"room": {"type": "string"}, "parameters": {"type": "array", "items": {"$ref": "#/components/schemas/Parameter"}}}}}}},
        "400": {"description": "an unknown name (with the nearest names) or a bad reading", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "401": {"$ref": "#/components/responses/Error"},
        "403": {"description": "the caller's role may not change this, or not to this reading, or quiet hours hold it within limits now", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "404": {"$ref": "#/components/responses/Error"},
        "409": {"description": "the room is offline", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "502": {"description": "the device answered something else", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "504": {"description": "the device did not answer", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}}},
  "/api/rooms/{name}/read": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "post": {"operationId": "readRoom", "summary": "read the whole set from the device (technician)", "responses": {"200": {"description": "the room as read", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/RoomWithParameters"}}}}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}, "409": {"$ref": "#/components/responses/Error"}, "504": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/write": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "post": {"operationId": "writeRoom", "summary": "write the room's set into the device (technician)", "responses": {"200": {"description": "written", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Done"}}}}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}, "409": {"$ref": "#/components/responses/Error"}, "504": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/store": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "post": {"operationId": "storeRoom", "summary": "tell the device to keep its settings (technician)", "responses": {"200": {"description": "stored", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Done"}}}}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}, "409": {"$ref": "#/components/responses/Error"}, "504": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/set": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "get": {"operationId": "exportSet", "summary": "the room's set as text, as melvaro-ctl export writes it (technician)", "responses": {"200": {"description": "TOML", "content": {"application/toml": {"schema": {"type": "string"}}}}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}}},
    "put": {"operationId": "importSet", "summary": "write a set given as text into the device (technician)", "requestBody": {"required": true, "content": {"application/toml": {"schema": {"type": "string"}}}},
      "responses": {"200": {"description": "written", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Done"}}}}, "400": {"description": "the text's mistakes, each with its line", "content": {"application/json": {"schema": {"type": "object", "properties": {"error": {"type": "string"}, "errors": {"type": "array", "items": {"type": "object", "properties": {"line": {"type": "integer"}, "message": {"type": "string"}}}}}}}}}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}, "409": {"$ref": "#/components/responses/Error"}, "504": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/history": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "get": {"operationId": "listHistory", "summary": "the room's sets, newest first: one version per good read, write, store, restore or scene recall that changed the set",
      "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1, "maximum": 1000, "default": 100}}],
      "responses": {"200": {"description": "versions", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/SetVersion"}}}}}, "400": {"$ref": "#/components/responses/Error"}, "401": {"$ref": "#/components/responses/Error"}, "404": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/history/{id}": {"parameters": [{"$ref": "#/components/parameters/room"}, {"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}}],
    "get": {"operationId": "getHistoryVersion", "summary": "one version with its parameters",
      "responses": {"200": {"description": "the version", "content": {"application/json": {"schema": {"allOf": [{"$ref": "#/components/schemas/SetVersion"}, {"type": "object", "properties": {"room": {"type": "string"}, "parameters": {"type": "array", "items": {"$ref": "#/components/schemas/Parameter"}}}}]}}}}, "401": {"$ref": "#/components/responses/Error"}, "404": {"$ref": "#/components/responses/Error"}}}},
  "/api/rooms/{name}/restore": {"parameters": [{"$ref": "#/components/parameters/room"}],
    "post": {"operationId": "restoreRoom", "summary": "write a version into the device and store it there (technician)",
      "requestBody": {"required": false, "content": {"application/json": {"schema": {"type": "object", "properties": {"version": {"type": "integer", "description": "default: the set last stored through the service"}}}}}},
      "responses": {"200": {"description": "written and stored", "content": {"application/json": {"schema": {"type": "object", "properties": {"room": {"type": "string"}, "done": {"type": "string", "enum": ["restore"]}, "version": {"type": "integer"}}}}}},
        "400": {"$ref": "#/components/responses/Error"}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"},
        "404": {"description": "no such room or version, or no set stored yet", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "409": {"description": "the room is offline", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "502": {"description": "the device answered something else", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
        "504": {"description": "the device did not answer", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}}},
  "/api/audit": {"get": {"operationId": "listAudit", "summary": "the newest changes first (technician)",
    "parameters": [{"name": "room", "in": "query", "schema": {"type": "string"}}, {"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1, "maximum": 10000, "default": 100}}],
    "responses": {"200": {"description": "changes", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/AuditEntry"}}}}}, "400": {"$ref": "#/components/responses/Error"}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}}}},
  "/api/scenes": {"get": {"operationId": "listScenes", "summary": "the scenes (staff: those marked for staff)", "responses": {"200": {"description": "scenes", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Scene"}}}}}, "401": {"$ref": "#/components/responses/Error"}}}},
  "/api/scenes/{scene}": {"parameters": [{"name": "scene", "in": "path", "required": true, "schema": {"type": "string"}}],
    "put": {"operationId": "putScene", "summary": "keep a scene under this name (technician)", "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Scene"}}}},
      "responses": {"200": {"description": "kept", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Scene"}}}}, "400": {"$ref": "#/components/responses/Error"}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}, "503": {"description": "the venue's memory cannot be written", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}},
    "delete": {"operationId": "deleteScene", "summary": "remove a scene (technician)", "responses": {"200": {"description": "removed"}, "401": {"$ref": "#/components/responses/Error"}, "403": {"$ref": "#/components/responses/Error"}, "404": {"$ref": "#/components/responses/Error"}, "409": {"description": "a schedule recalls it", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}, "503": {"$ref": "#/components/responses/Error"}}}},
  "/api/live": {"get": {"operationId": "openLive", "summary": "the live WebSocket (see the description above)", "responses": {"101": {"description": "switching to the WebSocket"}, "400": {"description": "not a WebSocket handshake", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}, "401": {"$ref": "#/components/responses/Error"}, "403": {"description": "no Origin, or one of another server", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}, "default": {"$ref": "#/components/responses/Error"}}}},
  "/api/tokens": {
    "post": {"operationId": "createToken", "summary": "make an API token for the caller; its secret is shown only here", "requestBody": {"required": true, "content": {"application/json": {"schema": {"type": "object", "required": ["name"], "properties": {"name": {"type": "string", "maxLength": 64}}}}}},
      "responses": {"201": {"description": "made", "content": {"application/json": {"schema": {"allOf": [{"$ref": "#/components/schemas/Token"}, {"type": "object", "properties": {"token": {"type": "string", "example": "mvt_..."}}}]}}}}, "400": {"$ref": "#/components/responses/Error"}, "401": {"$ref": "#/components/responses/Error"}, "503": {"$ref": "#/components/responses/Error"}}},
    "get": {"operationId": "listTokens", "summary": "the caller's tokens (technicians: everyone's), without secrets", "responses": {"200": {"description": "tokens", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Token"}}}}}, "401": {"$ref": "#/components/responses/Error"}}}},
  "/api/tokens/{id}": {"parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}}],
    "delete": {"operationId": "revokeToken", "summary": "revoke a token (one's own; technicians any); its live sockets close", "responses": {"200": {"description": "revoked", "content": {"application/json": {"schema": {"type": "object", "properties": {"revoked": {"type": "integer"}}}}}}, "401": {"$ref": "#/components/responses/Error"}, "404": {"$ref": "#/components/responses/Error"}}}},
  "/api/openapi.json": {"get": {"operationId": "getOpenApi", "summary": "this document", "security": [], "responses": {"200": {"description": "OpenAPI 3", "content": {"application/json": {"schema": {"type": "object"}}}}, "421": {"description": "the request's Host is none of the service's names", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}}}
}
}
)json";
    // The reference stays valid for the rest of the program because the string is static, so
    // callers need no copy to keep it.
    return document;
}

} // namespace melvaro::venue
