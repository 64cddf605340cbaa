-- One step of the DAW checks, run inside headless Ardour (ardour7-lua) on its dummy backend:
--   ardour7-lua daw_session.lua STEP FORMAT PERIOD SESSION_DIR OUT_DIR [PATTERN_MODE [VSTPRESET]]
-- STEP: reopen-save | reopen-load | program-changes | preset-probe | pattern | pattern-state
--       | arpeggio
-- FORMAT: LV2 | VST3. PERIOD: the engine's buffer size in samples.
-- PATTERN_MODE (pattern only): preset-list (load "DAW Test Pattern" from Ardour's preset list),
-- session-state (VST3: save the session for pattern-state, which puts the .vstpreset VSTPRESET
-- into it as the plug-in's state and reopens it) or none (render only the MIDI-region
-- sixteenths).
-- Renders go to OUT_DIR/<name>.wav (32-bit float, 48 kHz, stereo, from the master bus).
-- Prints "RESULT key=value" lines for daw_test.sh, then "STEP-DONE"; a failure prints
-- "STEP-ERROR: why" instead. The session is closed before the script ends: leaving it open
-- makes ardour7-lua crash on exit after an export.

local LV2_URI = "https://velmorra.example/plugins/velmorra"
local VST3_NAME = "Velmorra"
local RATE = 48000
local BPM = 120
-- The "DAW test float WAV" export preset that daw_test.sh installs in Ardour's config folder.
local EXPORT_PRESET = "e516a927-b947-40b1-9dd7-749931ca9af4"
local PATTERN_PRESET = "DAW Test Pattern"
local PATTERN_PRESET_URI = "urn:velmorra:daw-test:pattern"
-- The edit that must survive a save and reopen, given in each format's own units: LV2 patch
-- properties carry the cutoff in Hz, VST3 parameters are normalised. Both are far below the
-- programs' open filter, so the edit is plainly audible on a saw.
local EDIT = { label = "T1 Cutoff", LV2 = 400.0, VST3 = 0.3 }

local step, format, period, session_dir, out_dir = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]
local pattern_mode, vstpreset = arg[6] or "none", arg[7]

-- Flushed at once: ardour7-lua may crash or hang later, and what was measured must not be lost.
local function result(key, value)
	print(string.format("RESULT %s=%s", key, tostring(value)))
	io.stdout:flush()
end

local function check(cond, why)
	if not cond then error(why, 2) end
end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	check(backend and not backend:isnil(), "the dummy backend is not available (hide-dummy-backend?)")
	backend:set_sample_rate(RATE)
	backend:set_buffer_size(period)
	check(AudioEngine:start() == 0, "the audio engine did not start")
	-- The dummy backend falls back to its default size for sizes it does not offer.
	check(backend:buffer_size() == period,
		string.format("engine runs with %d samples a period, not %d", backend:buffer_size(), period))
end

local function set_tempo()
	local tm = Temporal.TempoMap.fetch_writable()
	tm:set_tempo(Temporal.Tempo(BPM, BPM, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(tm)
	local bpm = Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0))
	check(math.abs(bpm - BPM) < 1e-6, "tempo is " .. bpm .. " BPM after setting " .. BPM)
end

local function new_session(name)
	create_session(session_dir, name, RATE)
	check(Session, "could not create a session in " .. session_dir)
	check(Session:nominal_sample_rate() == RATE, "session runs at " .. Session:nominal_sample_rate())
	set_tempo()
end

local function plugin_info()
	local pi
	if format == "LV2" then
		pi = ARDOUR.LuaAPI.new_plugin_info(LV2_URI, ARDOUR.PluginType.LV2)
	else
		pi = ARDOUR.LuaAPI.new_plugin_info(VST3_NAME, ARDOUR.PluginType.VST3)
	end
	check(pi and not pi:isnil(), format .. " plug-in not found by Ardour's plug-in manager")
	return pi
end

local function plugin_of(track)
	local insert = track:nth_plugin(0):to_insert()
	check(not insert:isnil(), "track " .. track:name() .. " has no plug-in")
	local plugin = insert:plugin(0)
	local want = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	check(plugin:get_info().type == want, "the track's plug-in is not the " .. format .. " one")
	return plugin, insert
end

local function add_track(name)
	local list = Session:new_midi_track(
		ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
		true, plugin_info(), nil, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	check(list:size() == 1, "could not add MIDI track " .. name)
	local track = list:front()
	plugin_of(track)
	return track
end

-- notes: { {start beat, length in beats, note, velocity}, ... }. Ardour 7's Lua has no way to
-- make a MIDI region from nothing; bouncing an empty MIDI track gives an empty region (with its
-- own source), which then takes the notes through the region's model.
local function add_region(track, name, beats, notes)
	local tpb = Temporal.ticks_per_beat
	local len = math.floor(beats * 60 / BPM * RATE)
	local region = track:bounce_range(0, len, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, name, false)
	check(region and not region:isnil() and not region:to_midiregion():isnil(), "no MIDI region from bounce")
	track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
	local model = region:to_midiregion():midi_source(0):model()
	local cmd = model:new_note_diff_command("daw test notes")
	for _, n in ipairs(notes) do
		local at = Temporal.Beats(math.floor(n[1]), math.floor((n[1] % 1) * tpb + 0.5))
		local length = Temporal.Beats(math.floor(n[2]), math.floor((n[2] % 1) * tpb + 0.5))
		cmd:add(ARDOUR.LuaAPI.new_noteptr(0, at, length, n[3], n[4]))
	end
	model:apply_command(Session, cmd)
	local count = 0
	for _ in ARDOUR.LuaAPI.note_list(model):iter() do count = count + 1 end
	check(count == #notes, string.format("region holds %d notes, %d were added", count, #notes))
	check(track:playlist():n_regions() == 1, "region not on the track's playlist")
end

-- The host's program choice: Ardour lists the factory programs as presets.
local function choose_program(track, label)
	local plugin = plugin_of(track)
	local preset = plugin:preset_by_label(label)
	check(preset and preset.valid, format .. " lists no program or preset \"" .. label .. "\"")
	check(plugin:load_preset(preset), "Ardour could not load \"" .. label .. "\"")
end

local function find_control(track, label)
	local _, insert = plugin_of(track)
	local auto = insert:to_automatable()
	local found
	for param in auto:all_automatable_params():iter() do
		local ac = auto:automation_control(param, false)
		if not ac:isnil() and (ac:desc().label == label or ac:name() == label) then
			check(not found, "more than one control named " .. label)
			found = ac
		end
	end
	check(found, "no control named " .. label)
	return found
end

local function settle()
	ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
end

local function render(name, seconds)
	local export = Session:simple_export()
	export:set_folder(out_dir)
	export:set_name(name)
	check(export:set_preset(EXPORT_PRESET), "export preset " .. EXPORT_PRESET .. " not found")
	export:set_range(0, math.floor(seconds * RATE))
	check(export:check_outputs(), "nothing to export: the master bus has no outputs")
	check(export:run_export(), "export of " .. name .. " failed")
	local path = ARDOUR.LuaAPI.build_filename(out_dir, name .. ".wav")
	local f = io.open(path, "rb")
	check(f, "export wrote no " .. path)
	f:close()
	result("render_" .. name, path)
end

local function set_muted(track, yes)
	track:mute_control():set_value(yes and 1 or 0, PBD.GroupControlDisposition.NoGroup)
end

-- Quarter notes on C4 in bar 1, each lasting half a beat: enough for a filter change to show.
local FOUR_NOTES = { { 0, 0.5, 60, 100 }, { 1, 0.5, 60, 100 }, { 2, 0.5, 60, 100 }, { 3, 0.5, 60, 100 } }

local steps = {}

steps["reopen-save"] = function()
	new_session("reopen")
	local track = add_track("Velmorra")
	add_region(track, "notes", 4, FOUR_NOTES)
	choose_program(track, "Saw")
	settle()
	render("program", 2.5)
	local ac = find_control(track, EDIT.label)
	result("control", ac:desc().label)
	result("before_edit", ac:get_value())
	ac:set_value(EDIT[format], PBD.GroupControlDisposition.NoGroup)
	settle()
	result("set", EDIT[format])
	result("after_edit", ac:get_value())
	render("edited", 2.5)
	check(Session:save_state("", false, false, false) == 0, "save failed")
end

steps["reopen-load"] = function()
	load_session(session_dir, "reopen")
	check(Session, "could not reopen the session in " .. session_dir)
	local track = Session:route_by_name("Velmorra"):to_track()
	check(not track:isnil(), "the reopened session has no track Velmorra")
	settle()
	result("reopened", find_control(track, EDIT.label):get_value())
	render("reopened", 2.5)
end

-- Three tracks, each with its own instance: "Saw" alone, "Cloud" alone, and "Saw" then "Cloud"
-- with nothing in between; each is rendered with the others muted. The single choices show
-- what each program sounds like by itself, so the pair's render means something.
steps["program-changes"] = function()
	new_session("programs")
	local saw = add_track("SawOnly")
	local only = add_track("CloudOnly")
	local both = add_track("SawCloud")
	add_region(saw, "notes-saw", 4, FOUR_NOTES)
	add_region(only, "notes-only", 4, FOUR_NOTES)
	add_region(both, "notes-both", 4, FOUR_NOTES)
	choose_program(saw, "Saw")
	choose_program(only, "Cloud")
	-- Start right after a process cycle so that both choices fall before the next one.
	ARDOUR.LuaAPI.wait_for_process_callback(1, 2000)
	local t0 = ARDOUR.LuaAPI.monotonic_time()
	choose_program(both, "Saw")
	choose_program(both, "Cloud")
	result("gap_ms", string.format("%.3f", (ARDOUR.LuaAPI.monotonic_time() - t0) / 1000))
	settle()
	local tracks = { ["saw-only"] = saw, ["cloud-only"] = only, ["saw-then-cloud"] = both }
	for name, track in pairs(tracks) do
		for _, other in pairs(tracks) do set_muted(other, other ~= track) end
		render(name, 2.5)
	end
end

local function find_pattern_preset(plugin)
	local preset = plugin:preset_by_label(PATTERN_PRESET)
	if format == "LV2" and not (preset and preset.valid) then preset = plugin:preset_by_uri(PATTERN_PRESET_URI) end
	check(preset and preset.valid, "Ardour lists no \"" .. PATTERN_PRESET .. "\" preset for " .. format)
	return preset
end

-- Loading a preset from Ardour's list, by itself: in Ardour 7.3 this can hang (VST3), and the
-- driver runs it under a short time limit before relying on it.
steps["preset-probe"] = function()
	new_session("probe")
	local plugin = plugin_of(add_track("Pattern"))
	local preset = find_pattern_preset(plugin)
	check(plugin:load_preset(preset), "Ardour could not load " .. preset.uri)
	result("loaded", preset.uri)
end

local function base64(data)
	local abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
	local out = {}
	for i = 1, #data, 3 do
		local a, b, c = data:byte(i, i + 2)
		local n = a * 65536 + (b or 0) * 256 + (c or 0)
		local q = {}
		for k = 3, 0, -1 do
			local v = (n >> (6 * k)) & 63
			q[#q + 1] = abc:sub(v + 1, v + 1)
		end
		if not b then q[3], q[4] = "=", "=" elseif not c then q[4] = "=" end
		out[#out + 1] = table.concat(q)
	end
	return table.concat(out)
end

-- Ardour keeps a VST3 plug-in's state in the session as a base64 <chunk> in the very format of a
-- .vstpreset; reopening the session hands it to the plug-in (setState, setComponentState).
local function put_vst3_state(route_name, preset_path)
	local f = io.open(preset_path, "rb")
	check(f, "cannot read " .. tostring(preset_path))
	local blob = f:read("a")
	f:close()
	local file = ARDOUR.LuaAPI.build_filename(session_dir, "pattern.ardour")
	f = io.open(file, "rb")
	check(f, "cannot read " .. file)
	local xml = f:read("a")
	f:close()
	local route_at = xml:find('<Route [^>]*name="' .. route_name .. '"')
	check(route_at, "no route " .. route_name .. " in " .. file)
	local route_end = xml:find("</Route>", route_at, true)
	local open_at, open_end = xml:find("<chunk>", route_at, true)
	local close_at = open_end and xml:find("</chunk>", open_end, true)
	check(open_at and close_at and close_at < route_end, "no VST3 state chunk on route " .. route_name)
	xml = xml:sub(1, open_end) .. base64(blob) .. xml:sub(close_at)
	f = io.open(file, "wb")
	f:write(xml)
	f:close()
end

-- The pattern alone, 5 s from the start: its track heard, the region's track muted.
local function render_pattern(pattern_track, region_track)
	settle()
	set_muted(pattern_track, false)
	set_muted(region_track, true)
	render("pattern-" .. period, 5)
end

-- The pattern preset on one track; on another, the same sixteenths as a MIDI region on "Sine",
-- which shows that the onset measurement works at this period whatever the pattern does.
steps["pattern"] = function()
	new_session("pattern")
	result("block_size", Session:get_block_size())
	local notes = {}
	for k = 0, 39 do notes[#notes + 1] = { k / 4, 1 / 8, 60, 100 } end
	local region_track = add_track("Sixteenths")
	add_region(region_track, "sixteenths", 10, notes)
	choose_program(region_track, "Sine")
	local pattern_track = add_track("Pattern")
	settle()
	set_muted(pattern_track, true)
	render("sixteenths-" .. period, 5)
	if pattern_mode == "none" then return end
	if pattern_mode == "session-state" then
		check(format == "VST3", "session-state is for VST3")
		check(Session:save_state("", false, false, false) == 0, "save failed")
		return
	end
	check(pattern_mode == "preset-list", "unknown pattern mode " .. pattern_mode)
	local plugin = plugin_of(pattern_track)
	local preset = find_pattern_preset(plugin)
	check(plugin:load_preset(preset), "Ardour could not load " .. preset.uri)
	result("pattern_source", preset.uri)
	render_pattern(pattern_track, region_track)
end

-- The session "pattern" saved, with the pattern as the VST3 plug-in's state; a process of its
-- own, since reopening a session right after an export is where ardour7-lua crashes most.
steps["pattern-state"] = function()
	put_vst3_state("Pattern", vstpreset)
	load_session(session_dir, "pattern")
	check(Session, "could not reopen the session in " .. session_dir)
	check(Session:get_block_size() == period, "reopened with " .. Session:get_block_size() .. "-sample blocks")
	local region_track = Session:route_by_name("Sixteenths"):to_track()
	local pattern_track = Session:route_by_name("Pattern"):to_track()
	check(not region_track:isnil() and not pattern_track:isnil(), "tracks missing after reopening")
	result("pattern_source", "session state from " .. vstpreset)
	render_pattern(pattern_track, region_track)
end

-- A C major arpeggio on "Sine", rendered alike for each format and compared by daw_test.sh.
steps["arpeggio"] = function()
	new_session("arpeggio")
	local track = add_track("Velmorra")
	add_region(track, "arpeggio", 4, { { 0, 0.75, 60, 100 }, { 1, 0.75, 64, 100 }, { 2, 0.75, 67, 100 }, { 3, 0.75, 72, 100 } })
	choose_program(track, "Sine")
	settle()
	render("arpeggio", 2.5)
end

local ok, err = pcall(function()
	check(steps[step], "unknown step " .. tostring(step))
	check(format == "LV2" or format == "VST3", "unknown format " .. tostring(format))
	check(period and period > 0, "bad period " .. tostring(arg[3]))
	start_engine()
	steps[step]()
end)
-- The verdict goes out before the session closes: closing after an export is where ardour7-lua
-- crashes now and then, and by then everything is rendered and saved.
print(ok and "STEP-DONE" or ("STEP-ERROR: " .. tostring(err)))
io.stdout:flush()
if Session then close_session() end
