// The predictor's bit in lanes. Lane 0 (this thread) takes the bit in, plans
// the mixer's training and starts the bit on the other lanes; then every lane
// trains its own inputs' weights, runs its maps and sums its inputs' products
// with the six chosen weight sets; lane 0 adds the sums up, finishes the mix
// and refines it into the next probability. The order of everything that
// crosses lanes is read off the schedule in bit_schedule.h.
#include <algorithm>
#include <chrono>
#include <system_error>

#include "predictor/bit_predictor.h"
#include "predictor/bit_schedule.h"
#include "predictor/lane_mail.h"
#include "predictor/lane_plan.h"

namespace quire {

namespace {

// run_text_map chooses between process_bit_a and process_bit_b by the schedule's draws column
// alone, so a column that disagreed with the models would run a map through the wrong variant.
// Checking it in a constant expression turns such a mismatch into a build error.
constexpr bool schedule_matches_the_models() {
  for (int n = 1; n <= TextContextModel::kMapCount; ++n)
    if (bit_schedule[text_map_id(n)].draws != TextContextModel::uses_variant_a(n)) return false;
  return bit_schedule[kOrder0Map].draws && !bit_schedule[kLowOrderMap].draws &&
         !bit_schedule[kHighOrderMap].draws && !bit_schedule[kOrder8Map].draws;
}
static_assert(schedule_matches_the_models());

// Steady time, not wall time, so that setting the system clock cannot distort the durations the
// lane watch measures.
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

BitPredictor::~BitPredictor() = default;

void BitPredictor::start_lanes(int lanes) {
  // The count is kept as asked, before the cap and before threads can fail, because reset() calls
  // start_lanes with it again, even after a fall-back to one lane.
  lanes_asked_ = lanes;
  if (lanes <= 1) return;
  lanes_ = std::make_unique<PredictorLanes>(std::min(lanes, kMaxLanes), lane_watch_);
  // Only the text maps are entered: the four order maps run inside order_.bit_step on lane 0 and
  // are not looked up here by id.
  for (int n = 1; n <= TextContextModel::kMapCount; ++n) lanes_->maps[text_map_id(n)] = &text_.map(n);
  lanes_->columns0 = mixer_.columns();
  for (LaneCopies& c : lanes_->copies) c.columns = mixer_.columns();
  // Starting a thread may throw std::system_error. Dropping lanes_ then leaves the null pointer
  // that the rest of this code reads as one lane. The callback keeps this, which stays valid
  // because a predictor can be neither copied nor moved.
  try {
    lanes_->team = std::make_unique<LaneTeam>(lanes_->plan.lanes, lanes_->bit.ready,
                                              [this](int lane, uint32_t seq) { run_lane(lane, seq); });
  } catch (const std::system_error&) {
    lanes_.reset();  // no threads to be had: this one does it all
  }
}

int BitPredictor::lanes() const { return lanes_ == nullptr ? 1 : lanes_->plan.lanes; }

// The counts live in the team, so they read as zero once lanes_ is gone.
WaitCounts BitPredictor::lane_waits() const { return lanes_ == nullptr ? WaitCounts{} : lanes_->team->total_waits(); }

void BitPredictor::watch_lanes(const LaneWatchSettings& settings, LaneFallbackListener* listener) {
  // Stored even when there are no lanes now, since start_lanes builds the next PredictorLanes from
  // this copy.
  lane_watch_ = settings;
  lane_listener_ = listener;
  if (lanes_ == nullptr) return;
  lanes_->watch = LaneWatch(settings);
}

void BitPredictor::restart_lane_watch() {
  if (lanes_ != nullptr) lanes_->watch.restart(steady_ns());
}

// Between two bytes, where a checkpoint would gather the lanes: a probe or
// the fall-back gathers them just so, and the next bit in lanes spreads them.
void BitPredictor::check_lanes() {
  switch (lanes_->watch.at_check(steady_ns())) {
    case LaneStep::kLanes: break;
    case LaneStep::kProbe:
      // A probe only gathers the state and keeps the threads and lanes_ for later bits. The test
      // matters: gathering twice would copy outdated lane tables over what one lane has written
      // since.
      if (lanes_engaged_) disengage_lanes();
      break;
    case LaneStep::kFallBack: fall_back_to_one_lane(); break;
  }
}

void BitPredictor::fall_back_to_one_lane() {
  // Taken first, because the watch goes with lanes_ and lanes() answers 1 after that. The listener
  // is told last, when the predictor already stands in its one-lane state.
  const LaneFallback fallback{lanes(), lanes_->watch.slowdown()};
  if (lanes_engaged_) disengage_lanes();
  lanes_.reset();  // the threads end here
  if (lane_listener_ != nullptr) lane_listener_->lanes_fell_back(fallback);
}

void BitPredictor::set_observer(PredictionObserver* observer) {
  // Only a real observer forces the gathering; passing null leaves engaged lanes as they are.
  if (observer != nullptr && lanes_engaged_) disengage_lanes();
  touched_.reset();  // another observer: resets write every table
  observer_ = observer;
}

void BitPredictor::reset_lane_tables() {
  if (lanes_ == nullptr) return;
  for (LaneCopies& c : lanes_->copies) c.shared.tables.reset_shared_tables();
}

// Gives every other lane lane 0's tables, generator and inputs, then points its maps at the copy.
// The inputs go along because the next bit first trains the weights on the inputs of the bit
// before. Lane 0's maps keep working on shared_.
void BitPredictor::engage_lanes() {
  PredictorLanes& L = *lanes_;
  for (int lane = 1; lane < L.plan.lanes; ++lane) {
    LaneCopies& c = L.copies[static_cast<size_t>(lane)];
    c.shared.tables = shared_.tables;
    c.random = random_;
    std::copy_n(mixer_.inputs(), kInputCount, c.inputs.begin());
    for (int k = 0; k < L.plan.map_count[lane]; ++k)
      text_.map(text_map_number(L.plan.maps[lane][k])).bind(c.shared);
  }
  L.draw_base = random_.draws();
  lanes_engaged_ = true;
}

void BitPredictor::disengage_lanes() {
  PredictorLanes& L = *lanes_;
  // Each lane's copies are exact in the rows and inputs of its own maps.
  for (int lane = 1; lane < L.plan.lanes; ++lane) {
    const LaneCopies& c = L.copies[static_cast<size_t>(lane)];
    for (int k = 0; k < L.plan.map_count[lane]; ++k) {
      // A map's rows follow from its counter positions: text_map_9 has first position 47 and two
      // positions, so the rows context_row[47] and context_row[48] are brought home from its lane
      // and no others.
      const MapSchedule& m = bit_schedule[L.plan.maps[lane][k]];
      for (int p = m.first_position; p < m.first_position + m.positions; ++p) {
        const int row = context_row[static_cast<size_t>(p)];
        std::copy_n(c.shared.tables.state_prob_table.begin() + row * kStateColumns, kStateColumns,
                    shared_.tables.state_prob_table.begin() + row * kStateColumns);
        std::copy_n(c.shared.tables.group_prob_table.begin() + row * kGroupColumns, kGroupColumns,
                    shared_.tables.group_prob_table.begin() + row * kGroupColumns);
      }
    }
    const InputRuns& writes = L.columns[static_cast<size_t>(lane)].writes;
    for (int r = 0; r < writes.count; ++r)
      std::copy(c.inputs.begin() + writes.runs[r].first, c.inputs.begin() + writes.runs[r].last,
                mixer_.inputs() + writes.runs[r].first);
  }
  for (int n = 1; n <= TextContextModel::kMapCount; ++n) text_.map(n).bind(shared_);
  // Lane 0's generator stands after the last draw it had to reach itself, while draw_base counts
  // the draws of all lanes. With draw_base 1000 and the generator at 996 it skips 4, so the next
  // draw is the one a single lane would make.
  random_.skip(L.draw_base - random_.draws());
  // run_text_map leaves the mode of the lane's last map behind, possibly the four-input one; this
  // is the mode in which update_in_lanes also begins a bit.
  shared_.state_input_mode = StateInputMode::kFiveInputsRestored;
  lanes_engaged_ = false;
}

// One map of a lane at its place in the schedule. A drawing map first moves
// the lane's generator past every draw made before it in counter order, in
// whichever lane, and then says how many draws it made.
template <class Sink, class Bit>
void BitPredictor::run_text_map(int lane, MapId id, Sink& sink, Bit bit, uint32_t seq, DrawCursor& draws) {
  PredictorLanes& L = *lanes_;
  const BitMail& b = L.bit;
  const MapSchedule& m = bit_schedule[id];
  ContextHistoryMap& map = *L.maps[id];
  MapSharedState& shared = map.shared();
  // The maps before this one may run in another lane, so counter, mode and input position are set
  // from the schedule instead of carried over. text_map_9 starts at position 47 and input 288
  // wherever it runs.
  shared.context_counter = m.first_position;
  shared.state_input_mode = m.four_input ? StateInputMode::kFourInputs : StateInputMode::kFiveInputsRestored;
  sink.set_input_top(m.first_input);
  if (!m.draws) {
    map.process_bit_b(sink, b.partial_byte, b.byte1, b.last_bit, bit);
    return;
  }
  // When the cursor already stands at this map there is nothing to count and no wait.
  if (draws.next < id) count_draws_before(id, seq, L.team->waits(lane), draws);
  LaggedRandom& random = *shared.random;
  random.skip(draws.target - random.draws());
  map.process_bit_a(sink, b.partial_byte, b.byte1, b.last_bit, bit);
  const uint32_t made = random.draws() - draws.target;
  L.stamps[id].count = made;
  // Published only when the forecast was negative, the same test by which count_draws_before
  // decides to wait for the stamp. The count itself is stored in any case, since update_in_lanes
  // adds up all of them at the end of the bit.
  if (L.stamp_wanted[id] && L.forecasts[L.plan.lane_of(id)].count[id] < 0) L.stamps[id].ready.publish(seq);
  draws = {id + 1, draws.target + made};
}

// Moves the cursor up to map id: the draws of the drawing maps before it,
// from their lanes' forecasts or, where a forecast could not tell, from the
// map itself once it has run.
void BitPredictor::count_draws_before(int id, uint32_t seq, WaitCounts& waits, DrawCursor& draws) const {
  // Suppose the cursor stands at text_map_5 with target 1000 and id is text_map_8. A forecast of 2
  // for text_map_5 gives 1002; a negative one for text_map_6 means waiting for its stamp, say 1,
  // giving 1003; text_map_7 does not draw and is passed over. Waits are only for maps earlier in
  // counter order.
  const PredictorLanes& L = *lanes_;
  for (; draws.next < id; ++draws.next) {
    const int d = draws.next;
    if (!bit_schedule[d].draws) continue;
    const int owner = L.plan.lane_of(static_cast<MapId>(d));
    const DrawForecast& f = L.forecasts[static_cast<size_t>(owner)];
    f.ready.wait_for(seq, waits);
    if (f.count[d] >= 0) {
      draws.target += static_cast<uint32_t>(f.count[d]);
      continue;
    }
    L.stamps[d].ready.wait_for(seq, waits);
    draws.target += L.stamps[d].count;
  }
}

// Publishes the lane's forecast of its drawing maps' draws this bit.
void BitPredictor::forecast_draws(int lane, uint32_t seq) {
  // Must run after the byte's contexts are set and before the lane's maps run, as it predicts from
  // the state they are about to change. A negative count means the map could not tell. A lane
  // whose forecast nobody wants publishes nothing.
  PredictorLanes& L = *lanes_;
  if (!L.forecast_wanted[static_cast<size_t>(lane)]) return;
  const BitMail& b = L.bit;
  DrawForecast& f = L.forecasts[static_cast<size_t>(lane)];
  // Only the maps whose draws another lane waits for.
  if (lane == 0 && L.stamp_wanted[kOrder0Map])
    f.count[kOrder0Map] = static_cast<int8_t>(order_.order0_map().predicted_draws(b.partial_byte, b.last_bit, b.bit_index));
  for (int k = 0; k < L.plan.map_count[lane]; ++k) {
    const MapId id = L.plan.maps[lane][k];
    if (L.stamp_wanted[id]) f.count[id] = static_cast<int8_t>(L.maps[id]->predicted_draws(b.partial_byte, b.last_bit, b.bit_index));
  }
  f.ready.publish(seq);
}

void BitPredictor::write_crossings(int16_t* in) const {
  // These inputs lie in text_map_7's run, so they are written after that map, or it would
  // overwrite them. The first two are written at every bit, zero included; the other two only when
  // amplified, otherwise the map's own values stand.
  const EarlyMail& e = lanes_->early;
  in[kMatchCopyInput] = e.crossing[0];
  in[kDirectCopyInput] = e.crossing[1];
  if (e.amplified) {
    in[crossing_inputs[2]] = e.crossing[2];
    in[crossing_inputs[3]] = e.crossing[3];
  }
}

void BitPredictor::run_lane(int lane, uint32_t seq) {
  PredictorLanes& L = *lanes_;
  LaneCopies& c = L.copies[static_cast<size_t>(lane)];
  const LaneColumns& columns = L.columns[static_cast<size_t>(lane)];
  const BitMail& b = L.bit;
  // Training comes before the maps because c.inputs still holds the previous bit's inputs, which
  // the maps then overwrite. Weight sets arrive as indices, and each lane turns them into pointers
  // through its own columns.
  TrainingPlan training;
  training.count = b.train_count;
  for (int k = 0; k < training.count; ++k) {
    training.sets[k] = c.columns.weight_set(b.train_sets[k]);
    training.errors[k] = b.train_errors[k];
  }
  for (int r = 0; r < columns.mixes.count; ++r)
    c.columns.train(training, c.inputs.data(), columns.mixes.runs[r].first, columns.mixes.runs[r].last);

  const int count = L.plan.map_count[lane];
  const auto& maps = L.plan.maps[lane];
  if (b.byte_start)
    for (int k = 0; k < count; ++k) text_.set_map_contexts(text_map_number(maps[k]));
  forecast_draws(lane, seq);
  InputSink sink{c.inputs.data(), 0};
  // The cursor starts at map 0, so this lane also counts the order-0 map's draws, which lane 0
  // makes.
  DrawCursor draws{0, b.draw_base};
  std::array<int16_t*, kSelectorCount> sets{};
  bool fetching = false;
  // The chosen sets' weights are fetched as soon as lane 0 names them.
  const auto fetch_sets = [&] {
    for (int k = 0; k < kSelectorCount; ++k) sets[k] = c.columns.weight_set(L.early.sets[k]);
    prefetch_columns(sets, columns.mixes);
    fetching = true;
  };
  at_bit_position(b.bit_index, [&](auto bit) {
    for (int k = 0; k < count; ++k) {
      run_text_map(lane, maps[k], sink, bit, seq, draws);
      // Polling between maps lets the fetch start while maps are still running; if the mail comes
      // later, the fetch follows the wait below.
      if (!fetching && L.early.ready.value() == seq) fetch_sets();
    }
  });

  L.early.ready.wait_for(seq, L.team->waits(lane));
  if (!fetching) fetch_sets();
  // Before the products are summed, so that both this bit's sums and the next bit's training see
  // the crossed inputs.
  if (L.plan.lane_of(text_map_id(7)) == lane) write_crossings(c.inputs.data());
  SumMail& out = L.sums[static_cast<size_t>(lane)];
  out.sums.fill(0);
  for (int r = 0; r < columns.mixes.count; ++r)
    c.columns.dot(sets, c.inputs.data(), columns.mixes.runs[r].first, columns.mixes.runs[r].last,
                       out.sums.data());
  // The runs are packed end to end without positions; lane 0 unpacks them by the same run list.
  // Runs of 8 and 2 inputs fill ten places, the second starting at index 8.
  int16_t* sent = out.sent.data();
  for (int r = 0; r < columns.sends.count; ++r)
    sent = std::copy(c.inputs.begin() + columns.sends.runs[r].first, c.inputs.begin() + columns.sends.runs[r].last, sent);
  // Must come last: once lane 0 has every lane's sums it may finish the bit and refill the mail
  // for the next one.
  out.ready.publish(seq);
}

void BitPredictor::update_in_lanes(int bit) {
  PredictorLanes& L = *lanes_;
  // Each mailbox is matched against this number, so nothing needs clearing between bits.
  const uint32_t seq = ++L.seq;
  const bool byte_start = state_.take_bit(bit);
  if (byte_start) mixer_.params().switch_at(state_.history_pos);
  const TrainingPlan training = mixer_.plan_training(bit);
  // The text model's byte step has to be complete before start_bit, because the other lanes set
  // their maps' contexts from text_. The repeat model's can wait until they are running, as only
  // lane 0 uses it.
  if (byte_start) {
    order_.byte_step(state_);
    text_.begin_byte(state_);
    chain_.set_byte_contexts(state_, text_.text().line_start_kind);
  } else if (state_.bit_index == 7) {
    repeat_.prefetch_next_slots(state_);
  }
  BitMail& b = L.bit;
  b.draw_base = L.draw_base;
  b.partial_byte = static_cast<int16_t>(state_.partial_byte);
  b.last_bit = static_cast<uint8_t>(state_.last_bit);
  b.bit_index = static_cast<uint8_t>(state_.bit_index);
  b.byte1 = static_cast<uint8_t>(state_.byte1);
  b.byte_start = byte_start;
  b.train_count = static_cast<uint8_t>(training.count);
  for (int k = 0; k < training.count; ++k) {
    b.train_sets[k] = static_cast<uint16_t>(mixer_.set_index(training.sets[k]));
    b.train_errors[k] = static_cast<int16_t>(training.errors[k]);
  }
  // From here the other lanes read the bit mail, so it must be complete and stay unchanged until
  // their sums are in.
  L.team->start_bit(seq);

  const int count = L.plan.map_count[0];
  const auto& maps = L.plan.maps[0];
  if (byte_start)
    for (int k = 0; k < count; ++k) text_.set_map_contexts(text_map_number(maps[k]));
  forecast_draws(0, seq);
  chain_.set_contexts(state_);
  text_.prefetch_direct_cells(state_.partial_byte);
  const LaneColumns& columns = L.columns[0];
  int16_t* in = mixer_.inputs();
  for (int r = 0; r < columns.mixes.count; ++r)
    L.columns0.train(training, in, columns.mixes.runs[r].first, columns.mixes.runs[r].last);
  // No other lane trains the shared runs: their products are summed on lane 0, after the inputs
  // sent by the others have arrived.
  for (int r = 0; r < columns.shared.count; ++r)
    L.columns0.train(training, in, columns.shared.runs[r].first, columns.shared.runs[r].last);
  if (byte_start) repeat_.byte_step(state_);

  // The repeat and order models, as in the one-lane bit.
  mixer_.add_input(kConstantInputValue);
  shared_.context_counter = 0;
  shared_.state_input_mode = StateInputMode::kFiveInputsRestored;
  repeat_.bit_step(mixer_, state_);
  // Skips the draws that the last bit's maps made in other lanes, so that the order-0 map draws
  // from the bit's first number.
  random_.skip(L.draw_base - random_.draws());
  const int order_hits = order_.bit_step(mixer_, state_);
  const uint32_t order0_draws = random_.draws() - L.draw_base;
  L.stamps[kOrder0Map].count = order0_draws;
  if (L.stamp_wanted[kOrder0Map] && L.forecasts[0].count[kOrder0Map] < 0) L.stamps[kOrder0Map].ready.publish(seq);
  // Lane 0 made the order-0 draws itself, so its cursor starts behind that map.
  DrawCursor draws{kOrder0Map + 1, L.draw_base + order0_draws};

  // The selectors depend on order_hits, so the weight sets are known only now. They are mailed
  // before lane 0 runs its text maps, which lets the other lanes fetch them early.
  for (const Selector& s : selectors(order_hits)) mixer_.add_selector(s.value, s.range);
  const std::span<int16_t* const> sets = mixer_.choose_sets();
  std::array<int16_t*, kSelectorCount> chosen;
  std::copy(sets.begin(), sets.end(), chosen.begin());
  prefetch_columns(chosen, columns.mixes);
  prefetch_columns(chosen, columns.shared);
  const int gains = apply_input_gains(mixer_);
  EarlyMail& early = L.early;
  for (int k = 0; k < kSelectorCount; ++k) early.sets[k] = static_cast<uint16_t>(mixer_.set_index(sets[k]));
  early.crossing[1] = static_cast<int16_t>(text_.direct_inputs_at(in + kDirectInputs, state_));
  // Without a long match a zero is sent, and it still replaces what text_map_7 wrote there.
  early.crossing[0] = repeat_.match_length() >= TextContextModel::kLongMatch ? in[kRepeatInputB] : 0;
  early.amplified = gains != 0;
  if (early.amplified) {
    const Order8Copies c = order8_copies(in);
    apply_order8_copies(in, c);
    early.crossing[2] = c.input248;
    early.crossing[3] = c.input254;
  }
  early.ready.publish(seq);

  InputSink sink{in, 0};
  at_bit_position(state_.bit_index, [&](auto position) {
    for (int k = 0; k < count; ++k) run_text_map(0, maps[k], sink, position, seq, draws);
  });
  if (L.plan.lane_of(text_map_id(7)) == 0) write_crossings(in);

  // Unsigned sums wrap, so the total is the same however the inputs are divided among lanes and in
  // whatever order they are added.
  std::array<uint32_t, kSelectorCount> total{};
  for (int r = 0; r < columns.mixes.count; ++r)
    L.columns0.dot(sets, in, columns.mixes.runs[r].first, columns.mixes.runs[r].last, total.data());
  WaitCounts& waits = L.team->waits(0);
  for (int lane = 1; lane < L.plan.lanes; ++lane) {
    const SumMail& m = L.sums[static_cast<size_t>(lane)];
    m.ready.wait_for(seq, waits);
    for (int k = 0; k < kSelectorCount; ++k) total[k] += m.sums[k];
    const InputRuns& sends = L.columns[static_cast<size_t>(lane)].sends;
    const int16_t* sent = m.sent.data();
    for (int r = 0; r < sends.count; ++r) {
      std::copy_n(sent, sends.runs[r].last - sends.runs[r].first, in + sends.runs[r].first);
      sent += sends.runs[r].last - sends.runs[r].first;
    }
  }
  // Only now are all the inputs of the shared runs in place, including those just unpacked.
  for (int r = 0; r < columns.shared.count; ++r)
    L.columns0.dot(sets, in, columns.shared.runs[r].first, columns.shared.runs[r].last, total.data());
  // Every lane has published its sums, so each drawing map has stored this bit's count. Counts of
  // 1, 0 and 2 move a base of 1000 to 1003, where the next bit's draws begin.
  for (int d = 0; d < kMapIdCount; ++d)
    if (bit_schedule[d].draws) L.draw_base += L.stamps[d].count;
  // The maps wrote their inputs at scheduled places through sinks, past the mixer's own input
  // position, so that is set to the full count here.
  mixer_.set_input_top(kInputCount);
  const int mix = mixer_.mix_sums(total.data(), bit);
  std::array<int, 6> refined;
  // The next take_bit reads this probability to decide whether the bit was a miss.
  state_.probability = chain_.refine(mix, state_, refined);
}

}  // namespace quire
