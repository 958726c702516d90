-- The wrk script of bench/http/run: checks every answer of the run and counts those that are not
-- the route's success.
--   wrk ... -s answers.lua URL -- KIND REQUESTS
-- KIND "ping": status 200 and exactly the ping body; "ok": status 200 and an envelope of code 0
-- (the back ends answer their errors with status 200 and another code).
-- REQUESTS: a file of "path<TAB>Authorization value" lines (the value may be empty); wrk thread
-- i sends line i (counted from 0, modulo the lines) on each of its connections, so with as many
-- threads as connections every connection has a line of its own.
-- At the end prints "answers N failed F" and, when some failed, the first failing answer.

local threads = {}
local next_slot = 0

function setup(thread)
  thread:set("slot", next_slot)
  next_slot = next_slot + 1
  table.insert(threads, thread)
end

-- globals: done() reads them from each thread
answers, failed, first_failure = 0, 0, nil
local kind

function init(args)
  kind = args[1]
  local lines = {}
  for line in io.lines(args[2]) do
    if line ~= "" then table.insert(lines, line) end
  end
  local path, auth = lines[slot % #lines + 1]:match("^([^\t]*)\t?(.*)$")
  wrk.path = path
  if auth ~= "" then wrk.headers["Authorization"] = auth end
end

local ping_body = '{"code":0,"msg":"Pong"}'

function response(status, headers, body)
  answers = answers + 1
  local ok = status == 200
  if ok and kind == "ping" then
    ok = body == ping_body
  elseif ok then
    ok = body:sub(1, 10) == '{"code":0,'
  end
  if not ok then
    failed = failed + 1
    if not first_failure then first_failure = status .. " " .. body:sub(1, 200):gsub("%c", " ") end
  end
end

function done(summary, latency, requests)
  local total_answers, total_failed, first = 0, 0, nil
  for _, t in ipairs(threads) do
    total_answers = total_answers + t:get("answers")
    total_failed = total_failed + t:get("failed")
    first = first or t:get("first_failure")
  end
  -- requests that got no answer (a broken or timed-out connection) failed as well
  local e = summary.errors
  total_failed = total_failed + e.connect + e.read + e.write + e.timeout
  io.write(string.format("answers %d failed %d\n", total_answers, total_failed))
  if first then io.write("first failing answer: " .. first .. "\n") end
end
