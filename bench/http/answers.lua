-- The wrk script of bench/http/run: checks every answer of the run and counts those that are not
-- the route's success.
--   [ANSWERS_TURN=1] wrk ... -s answers.lua URL -- KIND REQUESTS
-- KIND "ping": status 200 and exactly the ping body; "ok": status 200 and an envelope of code 0
-- (the back ends answer their errors with status 200 and another code).
-- REQUESTS: a file of "path<TAB>Authorization value" lines (the value may be empty); wrk thread
-- i sends line i (counted from 0, modulo the lines) on each of its connections. With ANSWERS_TURN
-- set to the number of threads T, every request takes the thread's next line instead, thread i
-- going through lines i, i + T, i + 2T, ... (counted from 0): no two threads send one line, so
-- that a line comes again only after all of its thread's share. (An environment variable, since
-- wrk decides at load whether requests are built per call: without it they stay the one fixed
-- request.) With
-- ANSWERS_BODY_BYTES set, each fixed request carries a body of that many bytes; with ANSWERS_JSON
-- set too, that body is a JSON login form whose password fills it, sent as a POST.
-- KIND "envelope": status 200 and any envelope (a refusal's code included).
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
-- the requests taken in turn, formatted once, and the place of the last one
local in_turn = os.getenv("ANSWERS_TURN") ~= nil
local turn_threads = math.max(1, tonumber(os.getenv("ANSWERS_TURN") or "1") or 1)
local turns, turn = nil, 0

function init(args)
  kind = args[1]
  local lines = {}
  for line in io.lines(args[2]) do
    if line ~= "" then table.insert(lines, line) end
  end
  local function split(line)
    local path, auth = line:match("^([^\t]*)\t?(.*)$")
    local headers = {}
    for k, v in pairs(wrk.headers) do headers[k] = v end
    if auth ~= "" then headers["Authorization"] = auth end
    return path, headers
  end
  if in_turn then
    turns = {}
    for i, line in ipairs(lines) do
      if (i - 1) % turn_threads == slot % turn_threads then
        local path, headers = split(line)
        turns[#turns + 1] = wrk.format("GET", path, headers)
      end
    end
    if #turns == 0 then error("thread " .. slot .. " has no line of " .. #lines) end
    turn = 0
    return
  end
  local path, headers = split(lines[slot % #lines + 1])
  wrk.path = path
  wrk.headers = headers
  local body_bytes = tonumber(os.getenv("ANSWERS_BODY_BYTES") or "0")
  if body_bytes > 0 and (os.getenv("ANSWERS_JSON") or "") ~= "" then
    local head, tail = '{"user_name":"bench","password":"', '"}'
    wrk.method = "POST"
    wrk.body = head .. string.rep("b", math.max(0, body_bytes - #head - #tail)) .. tail
    wrk.headers["Content-Type"] = "application/json"
  elseif body_bytes > 0 then
    wrk.body = string.rep("b", body_bytes)
    wrk.headers["Content-Type"] = "text/plain"
  end
end

if in_turn then
  function request()
    turn = turn % #turns + 1
    return turns[turn]
  end
end

local ping_body = '{"code":0,"msg":"Pong"}'

function response(status, headers, body)
  answers = answers + 1
  local ok = status == 200
  if ok and kind == "ping" then
    ok = body == ping_body
  elseif ok and kind == "envelope" then
    ok = body:sub(1, 8) == '{"code":'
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
